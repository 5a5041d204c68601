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

// A message line in two parts, so that the head can be read at the moment the line is written:
// the head "date time KIND counter" (at most kLogLineHeadRoom characters) and the tail from
// ", path" to the newline. Both terminate and cut as FormatLogLine does.
constexpr std::size_t kLogLineHeadRoom = 8 + 1 + 8 + 1 + 14 + 1 + 11;
std::size_t FormatLogLineHead(char* buf, std::size_t size, const char* date, const char* time,
                              int kind, int counter);
std::size_t FormatLogLineTail(char* buf, std::size_t size, const char* path, int line,
                              const char* text, const char* newline);
std::size_t LogLineTailLength(const char* path, const char* text, int line, const char* newline);

// Truncates the log and writes its header, under the log guard. On failure raises the report
// of the initialisation (line 742) and returns false. Called with stateLock held.
bool StartLogFile();

}  // namespace qd

#endif
