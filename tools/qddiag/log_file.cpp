// Reading the log with the library's own readers (output/log_line.h, and output/stack_text.h
// through log_frames.h): its header and message lines, the further lines of a text with line
// breaks, and a message's frame lines.
#include "log_file.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include "output/log_line.h"
#include "place.h"

namespace qddiag {

namespace {

// A line after a message: its next frame, or more of its text. Frame lines end a message, so
// text after them shows that they were text that only looked like frames.
void AddContinuation(LogEntry* entry, const std::string& line) {
    entry->lines.push_back(line);
    LogFrame frame;
    if (ReadFrameLine(line, &frame) && frame.index == static_cast<int>(entry->frames.size())) {
        entry->frames.push_back(frame);
        return;
    }
    for (std::size_t i = entry->lines.size() - 1 - entry->frames.size();
         i + 1 < entry->lines.size(); ++i)
        entry->text += "\n" + entry->lines[i];
    entry->frames.clear();
    entry->text += "\n" + line;
}

}  // namespace

bool ParseLogLine(const std::string& line, LogEntry* entry) {
    qd::LogLineFields f{};
    if (!qd::ParseLogLine(line, &f)) return false;
    LogEntry e;
    e.date = std::string(f.date);
    e.time = std::string(f.time);
    e.kindWord = std::string(f.kindWord);
    e.kind = f.kind;
    e.counter = f.counter;
    e.path = std::string(f.path);
    e.line = f.line;
    e.hasText = f.hasText;
    e.text = std::string(f.text);
    e.lines.push_back(line);
    *entry = e;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text, std::string* rest) {
    std::vector<std::string> lines;
    std::string_view left = text;
    std::string_view line;
    while (qd::TakeLogLine(&left, &line)) lines.emplace_back(line);
    if (rest != nullptr) {
        *rest = std::string(left);
    } else if (!left.empty()) {
        lines.emplace_back(left);
    }
    return lines;
}

void ParseLogLines(const std::vector<std::string>& lines, std::size_t firstLineNumber,
                   LogContents* contents) {
    const std::string title = qd::kLogHeaderTitle;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t number = firstLineNumber + i;
        LogEntry entry;
        // A dated line that does not parse is malformed, not the rest of the message before it.
        if (ParseLogLine(line, &entry)) {
            entry.lineNumber = number;
            contents->entries.push_back(entry);
        } else if (number == 1 && line == title) {
            contents->headerSeen = true;
            contents->preamble.push_back(line);
        } else if (contents->entries.empty() && number <= 3 && contents->headerSeen) {
            // The header's date line "MM/DD/YY   HH:MM:SS" and the empty line after it.
            std::string_view date;
            std::string_view time;
            if (number == 2 && qd::ParseLogHeaderDate(line, &date, &time))
                contents->started = std::string(date) + " " + std::string(time);
            contents->preamble.push_back(line);
        } else if (qd::StartsWithLogStamp(line) || contents->entries.empty()) {
            if (!line.empty()) contents->malformed.push_back(number);
        } else {
            AddContinuation(&contents->entries.back(), line);
        }
    }
}

LogContents ParseLog(const std::string& text) {
    LogContents contents;
    ParseLogLines(SplitLines(text, nullptr), 1, &contents);
    return contents;
}

bool ReadLogFile(const std::string& path, LogContents* contents, std::string* error) {
    constexpr std::uintmax_t kMaxLogRead = 256u * 1024u * 1024u;
    const FileFacts f = Examine(path);
    if (f.kind != FileKind::kRegular) {
        *error = "cannot read " + path + ": it is " + KindName(f.kind);
        return false;
    }
    if (f.size > kMaxLogRead) {
        *error = "cannot read " + path + ": larger than 256 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    *contents = ParseLog(text.str());
    return true;
}

std::vector<const LogEntry*> MessagesOf(const LogContents& log) {
    std::vector<const LogEntry*> messages;
    for (const LogEntry& e : log.entries)
        if (e.kind != qd::kNoticeKind) messages.push_back(&e);
    return messages;
}

const char* KindLabel(int kind) {
    return kind == qd::kNoticeKind ? qd::kNoticeWord : qd::KindWord(kind);
}

int ParseKindName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "critical" || lower == "critical error" || lower == "0") return 0;
    if (lower == "assert" || lower == "assertion" || lower == "1") return 1;
    if (lower == "trace" || lower == "2") return 2;
    if (lower == "notice") return qd::kNoticeKind;
    return -1;
}

}  // namespace qddiag
