// Parsing the log. The message line is "date time KIND counter, path, line N[. MESSAGE: text]":
// the path and the text are written unchanged, so the line number is found as the first
// ", line N" that is followed by the end of the line or by ". MESSAGE: ".
#include "log_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "output/log.h"
#include "place.h"

namespace qddiag {

namespace {

const char kLineField[] = ", line ";
const char kMessageField[] = ". MESSAGE: ";

bool Digits(const std::string& s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// "aa<sep>bb<sep>cc" with two digits each at pos.
bool Triple(const std::string& s, std::size_t pos, char separator) {
    return Digits(s, pos, 2) && s[pos + 2] == separator && Digits(s, pos + 3, 2) &&
           s[pos + 5] == separator && Digits(s, pos + 6, 2);
}

bool HasDateAndTime(const std::string& s) {
    return s.size() >= 17 && Triple(s, 0, '/') && s[8] == ' ' && Triple(s, 9, ':');
}

// An optionally negative decimal at *pos; advances past it.
bool Number(const std::string& s, std::size_t* pos, long long* value) {
    std::size_t i = *pos;
    bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    std::size_t start = i;
    long long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 18)
        v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    *value = negative ? -v : v;
    *pos = i;
    return true;
}

bool KindAt(const std::string& s, std::size_t pos, LogEntry* entry, std::size_t* after) {
    for (int kind = 0; kind <= 2; ++kind) {
        const char* word = qd::KindWord(kind);
        const std::size_t n = std::strlen(word);
        if (s.compare(pos, n, word) == 0 && pos + n < s.size() && s[pos + n] == ' ') {
            entry->kind = kind;
            entry->kindWord = word;
            *after = pos + n + 1;
            return true;
        }
    }
    return false;
}

// The path, line and text after "counter, ".
bool LocationAndText(const std::string& s, std::size_t pos, LogEntry* entry) {
    for (std::size_t at = s.find(kLineField, pos); at != std::string::npos;
         at = s.find(kLineField, at + 1)) {
        std::size_t i = at + std::strlen(kLineField);
        long long line = 0;
        if (!Number(s, &i, &line)) continue;
        const bool end = i == s.size();
        if (!end && s.compare(i, std::strlen(kMessageField), kMessageField) != 0) continue;
        entry->path = s.substr(pos, at - pos);
        entry->line = line;
        entry->hasText = !end;
        entry->text = end ? std::string() : s.substr(i + std::strlen(kMessageField));
        return true;
    }
    return false;
}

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
    if (!HasDateAndTime(line) || line.size() < 18 || line[17] != ' ') return false;
    LogEntry e;
    e.date = line.substr(0, 8);
    e.time = line.substr(9, 8);
    std::size_t pos = 0;
    if (!KindAt(line, 18, &e, &pos)) return false;
    while (pos < line.size() && line[pos] == ' ') ++pos;  // the counter's blank sign and padding
    if (!Number(line, &pos, &e.counter) || line.compare(pos, 2, ", ") != 0) return false;
    if (!LocationAndText(line, pos + 2, &e)) return false;
    e.lines.push_back(line);
    *entry = e;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text, std::string* rest) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        std::size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    std::string last = text.substr(start);
    if (rest != nullptr) {
        *rest = last;
    } else if (!last.empty()) {
        lines.push_back(last);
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
        if (ParseLogLine(line, &entry)) {
            entry.lineNumber = number;
            contents->entries.push_back(entry);
        } else if (number == 1 && line == title) {
            contents->headerSeen = true;
            contents->preamble.push_back(line);
        } else if (contents->entries.empty() && number <= 3 && contents->headerSeen) {
            // The header's date line "MM/DD/YY   HH:MM:SS" and the empty line after it.
            if (number == 2 && line.size() == 19 && Triple(line, 0, '/') && Triple(line, 11, ':'))
                contents->started = line.substr(0, 8) + " " + line.substr(11, 8);
            contents->preamble.push_back(line);
        } else if (HasDateAndTime(line) || contents->entries.empty()) {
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

const char* KindLabel(int kind) { return qd::KindWord(kind); }

int ParseKindName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "critical" || lower == "critical error" || lower == "0") return 0;
    if (lower == "assert" || lower == "assertion" || lower == "1") return 1;
    if (lower == "trace" || lower == "2") return 2;
    return -1;
}

}  // namespace qddiag
