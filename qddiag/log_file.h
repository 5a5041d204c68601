// Reading QDDIAGNOSTIC.TXT back as a stream: its header and message lines, in the formats the
// library writes them (formats/log_line.h, and formats/stack_text.h for frame lines), each
// message handed on once it is complete, so that what is kept of a log is one message at a time.
#ifndef QDDIAG_LOG_FILE_H
#define QDDIAG_LOG_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log_frames.h"

namespace qddiag {

// What a message keeps of a text that goes on over further lines, and of its frame lines.
constexpr std::size_t kMaxTextLength = 1024 * 1024;
constexpr std::size_t kMaxFrames = 256;

struct LogEntry {
    std::size_t lineNumber = 0;  // 1-based, in the file
    std::string date, time;      // MM/DD/YY, HH:MM:SS
    std::string kindWord;        // "CRITICAL ERROR", "ASSERT", "TRACE" or "NOTICE"
    int kind = 0;                // 0, 1, 2 or qd::kNoticeKind
    long long counter = 0;
    std::string path;
    long long line = 0;
    bool hasText = false;
    std::string text;      // with the continuation lines of a multi-line text
    bool textCut = false;  // longer than kMaxTextLength, or a line of it longer than a line is read
    std::vector<LogFrame> frames;  // the call stack's frame lines after the text, if any

    std::string Time() const { return date + " " + time; }
};

// Parses one line of the log as a message line; false when it is not one.
bool ParseLogLine(std::string_view line, LogEntry* entry);

// The log's lines, in order, made into messages. Lines that follow a message without a date are
// the rest of that message's text (a text with line breaks), except its frame lines: the run of
// frame lines numbered from #0 that ends the message. Dated lines that do not parse are
// malformed. Each message goes to the sink when the next one starts, or at Finish.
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

private:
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
};

// What a log holds in sum.
struct LogTotals {
    std::string path;
    std::uintmax_t size = 0;  // when it was opened
    bool headerSeen = false;
    std::string started;
    std::size_t messages = 0;  // all but the notices of unattended starts
    std::string first, last;   // the times of the first and last of them, in the file's order
    std::size_t byKind[4] = {0, 0, 0, 0};  // by kind, the notices (qd::kNoticeKind) among them
    std::size_t malformed = 0;
    std::size_t cutLines = 0;  // lines longer than the reader takes
};

// Opens the log at path once (input_file.h) and reads it to its end, handing each message to
// each (when given) and summing it up in *totals. False, with the reason, when it is not a
// regular file or cannot be read.
bool ReadLog(const std::string& path, const LogParser::Sink& each, LogTotals* totals,
             std::string* error);

// The word the log gives a kind, as the library writes it.
const char* KindLabel(int kind);

// Kind names a user may give (--kind): "critical", "assert", "trace" or 0, 1, 2, and "notice"
// (qd::kNoticeKind); -1 otherwise.
int ParseKindName(const std::string& name);

// Whether a message counts as one: the notices of unattended starts are the library's own
// lines about itself.
bool IsMessage(const LogEntry& entry);

}  // namespace qddiag

#endif
