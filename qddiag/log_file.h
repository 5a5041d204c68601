// Reading QDDIAGNOSTIC.TXT back as a stream: its header and message lines, in the formats the
// library writes them (formats/log_line.h, and formats/stack_text.h for frame lines), each
// message handed on once it is complete, so that what is kept of a log is one message at a time.
#ifndef QDDIAG_LOG_FILE_H
#define QDDIAG_LOG_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/log_line.h"
#include "log_frames.h"

namespace qddiag {

// What a message keeps of a text that goes on over further lines, and of its frame lines.
constexpr std::size_t kMaxTextLength = 1024 * 1024;
constexpr std::size_t kMaxFrames = 256;

// The run a message belongs to: the start of the log that it follows. A log that every start
// appends to (DIAGNOSTIC_LOG_APPEND=1) holds many, each opened by the header and a notice that
// names the process and the program (formats/log_line.h); a log that its start emptied holds one,
// whose header alone says when it began. Where programs run at once their lines interleave, and
// the run a message follows may be another program's.
struct LogRun {
    std::size_t number = 0;       // 1 for the log's first; 0 before any start (no header)
    std::string started;          // "MM/DD/YY HH:MM:SS" of its header or its notice
    bool identified = false;      // its notice named the process and the program
    unsigned long processId = 0;  // when identified
    std::string program;          // when identified
};

struct LogEntry {
    std::size_t lineNumber = 0;  // 1-based, in the file
    std::string date, time;      // MM/DD/YY, HH:MM:SS
    std::string kindWord;        // "CRITICAL ERROR", "ASSERT", "TRACE", "NOTICE" or "CRASH"
    int kind = 0;                // 0, 1, 2, qd::kNoticeKind or qd::kCrashKind
    long long counter = 0;
    std::string path;
    long long line = 0;
    bool hasText = false;
    std::string text;      // with the continuation lines of a multi-line text
    bool textCut = false;  // longer than kMaxTextLength, or a line of it longer than a line is read
    std::vector<LogFrame> frames;  // the call stack's frame lines after the text, if any
    LogRun run;                    // the start it follows
    bool runStart = false;         // the notice of an appended start, which names its run

    std::string Time() const { return date + " " + time; }
};

// Parses one line of the log as a message line; false when it is not one.
bool ParseLogLine(std::string_view line, LogEntry* entry);

// The log's lines, in order, made into messages. Lines that follow a message without a date are
// the rest of that message's text (a text with line breaks), except its frame lines: the run of
// frame lines numbered from #0 that ends the message, and a header, which starts a run. Dated
// lines that do not parse are malformed. Each message goes to the sink when the next one starts,
// or at Finish, with the run it follows; so does each run's notice (runStart).
class LogParser {
public:
    using Sink = std::function<void(const LogEntry&)>;
    explicit LogParser(Sink sink) : sink_(std::move(sink)) {}

    // cut: the line was longer than the reader takes, and line is its start.
    void Line(std::string_view line, std::size_t number, bool cut = false);
    void Finish();

    bool headerSeen() const { return headerSeen_; }
    const std::string& started() const { return started_; }  // "MM/DD/YY HH:MM:SS", or ""
    std::size_t malformed() const { return malformed_; }
    // The runs begun so far, and when the last of them began.
    std::size_t runs() const { return run_.number; }
    const std::string& lastStarted() const { return run_.started; }

private:
    struct HeldLine {
        std::string text;
        std::size_t number;
    };
    void Ordinary(std::string_view line, std::size_t number, bool cut);
    bool NextOfHeader(std::string_view line) const;
    void TakeHeaderLine(std::string_view line, std::size_t number);
    void ReleaseHeld();
    void BeginRun(const std::string& started);
    void Complete();
    void AddContinuation(std::string_view line);
    void AppendText(std::string_view line);

    Sink sink_;
    LogEntry entry_;  // the message being read, reused for the next one
    bool open_ = false;
    bool seen_ = false;                    // a message line has been read
    std::vector<std::string> frameLines_;  // the lines of entry_.frames, as they are
    bool headerSeen_ = false;
    std::string started_;
    std::size_t malformed_ = 0;
    LogRun run_;                    // the run that the lines read now belong to
    bool runAwaitsNotice_ = false;  // a header began it, and its notice may follow
    std::vector<HeldLine> held_;    // the first lines of what may be a header after the top
};

// What a log holds in sum.
struct LogTotals {
    std::string path;
    std::uintmax_t size = 0;  // when it was opened
    bool headerSeen = false;
    std::string started;
    std::size_t runs = 0;      // the starts it holds: 1 but where every start appends
    std::string lastStarted;   // when the last of them began, or ""
    std::size_t messages = 0;  // all but the notices of unattended starts
    std::string first, last;   // the times of the first and last of them, in the file's order
    std::size_t byKind[qd::kLineKinds] = {};  // by kind, the notices and crashes among them
    std::size_t malformed = 0;
    std::size_t cutLines = 0;  // lines longer than the reader takes
};

// Opens the log at path once (input_file.h) and reads it to its end, handing each message to
// each (when given) and summing it up in *totals. A run's notice is counted as its start, not
// handed on: every message carries its run. False, with the reason, when it is not a regular
// file or cannot be read.
bool ReadLog(const std::string& path, const LogParser::Sink& each, LogTotals* totals,
             std::string* error);

// The word the log gives a kind, as the library writes it.
const char* KindLabel(int kind);

// Kind names a user may give (--kind): "critical", "assert", "trace" or 0, 1, 2, "notice"
// (qd::kNoticeKind) and "crash" (qd::kCrashKind); -1 otherwise.
int ParseKindName(const std::string& name);
// Kind names joined by ',' (--kind critical,assert); false when one of them is none.
bool ParseKindNames(const std::string& text, std::set<int>* kinds);

// Whether a message counts as one: the notices of unattended starts are the library's own
// lines about itself.
bool IsMessage(const LogEntry& entry);

}  // namespace qddiag

#endif
