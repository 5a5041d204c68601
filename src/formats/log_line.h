// The formats of the log QDDIAGNOSTIC.TXT, written and read here only: the library writes with
// it, and the companion tool, the tests and the benchmarks read with it. Pure text, no platform
// calls and no state.
//
// A started log opens with a header of three lines, then holds one message line per message:
//   * Quadrel Diagnostic Log File *
//   MM/DD/YY   HH:MM:SS
//   (an empty line)
//   MM/DD/YY HH:MM:SS KIND counter, path, line N. MESSAGE: text
//   MM/DD/YY HH:MM:SS KIND counter, path, line N                  (a message without text)
// KIND is "CRITICAL ERROR", "ASSERT" (every kind but the other two) or "TRACE" for a message,
// "NOTICE" for the library's own release-build notice, which it logs instead of showing in a
// run nobody watches (DIAGNOSTIC_UNATTENDED=1), and "CRASH" for the record of the process's own
// crash (DIAGNOSTIC_CRASH): no client's message is ever written with either of these two. The
// counter is "% 4d" below 10000 (at least four characters, a blank or '-' before the digits) and
// "%d" from 10000 on. The file is the platform's text file: every line ends in its newline (CR LF
// on Win32, LF on POSIX), and so does every LF inside a path or a text, which therefore goes
// on over further lines of the file. A message that carries its call stack is followed, in the
// same write, by its frame lines "    #0 ...", "    #1 ...": their format is
// formats/stack_text.h's.
//
// A log that every start appends to (DIAGNOSTIC_LOG_APPEND=1) holds one run after another: each
// start writes the header again after what the log holds and, in the same write, a notice line
// that names the process and the program (the run's notice, below). A log that its start
// emptied holds one run, whose header alone says when it began; a reader finds the header at
// the top of such a log, and at the start of every run of an appended one.
#ifndef QD_FORMATS_LOG_LINE_H
#define QD_FORMATS_LOG_LINE_H

#include <cstddef>
#include <string_view>

namespace qd {

// The first line of the header.
extern const char kLogHeaderTitle[];

// The word a log line gives a message's kind ("CRITICAL ERROR", "ASSERT", "TRACE").
const char* KindWord(int kind);

// The word of the notice line, and the kind a parsed notice line has (LogLineFields::kind). No
// message has that kind in the log: a caller's kind 3 is written, and read back, as ASSERT.
extern const char kNoticeWord[];  // "NOTICE"
constexpr int kNoticeKind = 3;
// The same for the crash record: its path is the program's, its line 0, its text what happened
// (formats/crash_text.h), and its frame lines those of the crashing thread.
extern const char kCrashWord[];  // "CRASH"
constexpr int kCrashKind = 4;
// Every kind a parsed line may have is below this.
constexpr int kLineKinds = 5;

// ---- Writing ---------------------------------------------------------------------------------

// The header, newline after each of its three lines, into buf; returns its length (cut to
// size - 1 and terminated). date and time are the fields platform::LocalDateTime gives.
std::size_t FormatLogHeader(char* buf, std::size_t size, const char (&date)[9],
                            const char (&time)[9], const char* newline);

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
// The same with the notice's word.
char* PutNoticeHead(char* tail, const char (&date)[9], const char (&time)[9], int counter);
// The same with the crash record's word.
char* PutCrashHead(char* tail, const char (&date)[9], const char (&time)[9], int counter);

// The text of the notice line that follows the header of an appended start, after the line's
// ".\qddebug, line 0. MESSAGE: ":
//   Started by process 4711: /ci/build/tests/suite
// Into buf, cut to size - 1 characters and terminated; returns its length.
std::size_t FormatRunText(char* buf, std::size_t size, unsigned long processId,
                          const char* program);

// ---- Reading ---------------------------------------------------------------------------------

// Whether a notice's text (all of it, its further lines too) is a run's; *processId and *program,
// a view into text, then say whose.
bool ParseRunText(std::string_view text, unsigned long* processId, std::string_view* program);

// The next line of a log's text: up to its LF, without the LF and one CR before it. False, with
// *text left as it is, when no LF is left: the rest is a line not finished yet (or none).
bool TakeLogLine(std::string_view* text, std::string_view* line);

// Whether line is the header's second line; *date and *time then view its two fields.
bool ParseLogHeaderDate(std::string_view line, std::string_view* date, std::string_view* time);
// Whether the three lines are a header.
bool IsLogHeader(std::string_view title, std::string_view dateLine, std::string_view empty);

// Whether the line opens with a message line's date and time, "MM/DD/YY HH:MM:SS": a line of
// the file that does not is the rest of the text of the message before it, or one of its frame
// lines (ParseFrameLine, formats/stack_text.h).
bool StartsWithLogStamp(std::string_view line);

// One message line taken apart; the views point into the parsed line.
struct LogLineFields {
    std::string_view date;  // MM/DD/YY
    std::string_view time;  // HH:MM:SS
    int kind;  // KIND_CRITICAL, KIND_ASSERT, KIND_TRACE, kNoticeKind or kCrashKind, by the word
    std::string_view kindWord;
    int counter;
    std::string_view path;
    int line;
    bool hasText;
    std::string_view text;  // the first line of it, when it goes on over further lines
};

// Parses one line of the file, without its line end, as a message line: false when it is not
// exactly the shape the library writes (a date and a time that can be, a kind word, a counter
// in its width, numbers as "%d" writes them). The path and the text are written as they are,
// so either may hold ", line 7" or ". MESSAGE: ": the path ends at the first ", line N" that is
// followed by the end of the line or by ". MESSAGE: ". Paths are the callers' file names, and a
// text is anything, so this reads every line right whose path does not itself hold such a
// ", line N".
bool ParseLogLine(std::string_view line, LogLineFields* fields);

}  // namespace qd

#endif
