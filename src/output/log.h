// The log file: its header and line formats (log_line.cpp, pure), starting it with its header
// and appending one line per message (log.cpp).
#ifndef QD_OUTPUT_LOG_H
#define QD_OUTPUT_LOG_H

#include <cstddef>

namespace qd {

// The first line of the header a started log opens with.
extern const char kLogHeaderTitle[];

// The word a log line gives a kind ("CRITICAL ERROR", "ASSERT", "TRACE").
const char* KindWord(int kind);

// Formats one message line, newline included, into buf and returns its length. Every LF in path
// and text is stored as newline, as a text-mode file stores it. The line is cut (still ending in
// the newline) when it does not fit; the result is always terminated.
std::size_t FormatLogLine(char* buf, std::size_t size, const char* date, const char* time, int kind,
                          int counter, const char* path, int line, const char* text,
                          const char* newline);

// The length FormatLogLine needs for these fields, terminator excluded.
std::size_t LogLineLength(const char* path, const char* text, int counter, int line,
                          const char* newline);

// A line in two halves, so that most of it is built before the log guard is taken: the tail
// (", path, line N. MESSAGE: text" and the newline) first, then, under the guard, the head
// (date, time, kind word and counter) in front of it.
//
// The fields of the tail with their lengths as stored (every LF of path and text as newline); a
// null path reads "(null)", a null text means a line without a message.
struct LineTail {
    const char* path;
    std::size_t pathLength;
    int line;
    std::size_t lineLength;  // of the line number's digits and sign
    const char* text;
    std::size_t textLength;
    const char* newline;
    std::size_t newlineLength;
    bool translate;  // the newline is not LF: the LFs of path and text are stored as it
};
LineTail MakeLineTail(const char* path, int line, const char* text, const char* newline);
// The tail's length, terminator excluded.
std::size_t LineTailLength(const LineTail& tail);

// The most a head takes, "MM/DD/YY HH:MM:SS CRITICAL ERROR -2147483648": the room to keep in
// front of the tail.
constexpr std::size_t kLineHeadRoom = 8 + 1 + 8 + 1 + 14 + 1 + 11;

// Formats the tail into buf (cut, still ending in the newline, when it does not fit size) and
// returns its length; the result is terminated.
std::size_t FormatLineTail(char* buf, std::size_t size, const LineTail& tail);
// Puts the head into the kLineHeadRoom bytes before tail and returns where the line starts;
// date and time are the fields platform::LocalDateTime gives.
char* PutLineHead(char* tail, const char (&date)[9], const char (&time)[9], int kind, int counter);

// Truncates the log and writes its header, under the log guard. On failure raises the report
// of the initialisation (line 742) and returns false. Called with stateLock held.
bool StartLogFile();

// Appends one message line to the log at logFilePath, with the counter as it is when the line
// is written: QDDebugLogLine, and the log step of every message. On failure raises the report of
// the append (line 1258). Needs no lock; takes the log guard.
void WriteLogLine(const char* path, int line, const char* text, int kind);

}  // namespace qd

#endif
