// Reading QDDIAGNOSTIC.TXT back: its header and message lines, in the formats the library
// writes them (the kind words come from the library's own log line code).
#ifndef QDDIAG_LOG_FILE_H
#define QDDIAG_LOG_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "log_frames.h"

namespace qddiag {

struct LogEntry {
    std::size_t lineNumber = 0;  // 1-based, in the file
    std::string date, time;      // MM/DD/YY, HH:MM:SS
    std::string kindWord;        // "CRITICAL ERROR", "ASSERT", "TRACE" or "NOTICE"
    int kind = 0;                // 0, 1, 2 or qd::kNoticeKind
    long long counter = 0;
    std::string path;
    long long line = 0;
    bool hasText = false;
    std::string text;                // with the continuation lines of a multi-line text
    std::vector<LogFrame> frames;    // the call stack's frame lines after the text, if any
    std::vector<std::string> lines;  // the file's lines of this message, as they are
};

struct LogContents {
    bool headerSeen = false;
    std::string started;  // "MM/DD/YY HH:MM:SS" of the header
    std::vector<LogEntry> entries;
    std::vector<std::size_t> malformed;  // line numbers of dated lines that do not parse
    std::vector<std::string> preamble;   // the header lines, as they are
};

// Parses one line of the log as a message line; false when it is not one.
bool ParseLogLine(const std::string& line, LogEntry* entry);

// Parses the whole text of a log. Lines that follow a message without a date are the rest of
// that message's text (a text with line breaks), except its frame lines: the run of frame lines
// numbered from #0 that ends the message. Dated lines that do not parse are malformed.
LogContents ParseLog(const std::string& text);

// Appends the lines of text to a parse in progress (for --follow): the same rules as ParseLog.
void ParseLogLines(const std::vector<std::string>& lines, std::size_t firstLineNumber,
                   LogContents* contents);

// The lines of a text without their line ends (LF or CR LF); a last line without one is kept
// in *rest when rest is given, else returned as a line.
std::vector<std::string> SplitLines(const std::string& text, std::string* rest);

// Reads and parses the log at path; false, with the reason, when it is not a regular file or
// cannot be read.
bool ReadLogFile(const std::string& path, LogContents* contents, std::string* error);

// The entries that are messages: all but the notices of unattended starts, which the library
// writes about itself. Counts and first and last times are of these.
std::vector<const LogEntry*> MessagesOf(const LogContents& log);

// The word the log gives a kind, as the library writes it.
const char* KindLabel(int kind);

// Kind names a user may give (--kind): "critical", "assert", "trace" or 0, 1, 2, and "notice"
// (qd::kNoticeKind); -1 otherwise.
int ParseKindName(const std::string& name);

}  // namespace qddiag

#endif
