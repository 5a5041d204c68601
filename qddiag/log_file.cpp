// Reading the log with the library's own readers (formats/log_line.h, and formats/stack_text.h
// through log_frames.h): its header and message lines, the further lines of a text with line
// breaks, and a message's frame lines.
#include "log_file.h"

#include <cctype>

#include "formats/log_line.h"
#include "line_reader.h"

namespace qddiag {

namespace {

void Assign(const qd::LogLineFields& f, std::size_t number, LogEntry* e) {
    e->lineNumber = number;
    e->date.assign(f.date);
    e->time.assign(f.time);
    e->kindWord.assign(f.kindWord);
    e->kind = f.kind;
    e->counter = f.counter;
    e->path.assign(f.path);
    e->line = f.line;
    e->hasText = f.hasText;
    e->text.assign(f.text);
    e->textCut = false;
    e->frames.clear();
}

}  // namespace

bool ParseLogLine(std::string_view line, LogEntry* entry) {
    qd::LogLineFields f{};
    if (!qd::ParseLogLine(line, &f)) return false;
    Assign(f, 0, entry);
    return true;
}

void LogParser::AppendText(std::string_view line) {
    if (entry_.text.size() + 1 + line.size() > kMaxTextLength) {
        entry_.textCut = true;
        return;
    }
    entry_.text += '\n';
    entry_.text.append(line);
}

// A line after a message: its next frame, or more of its text. Frame lines end a message, so
// text after them shows that they were text that only looked like frames.
void LogParser::AddContinuation(std::string_view line) {
    LogFrame frame;
    if (entry_.frames.size() < kMaxFrames && ReadFrameLine(line, &frame) &&
        frame.index == static_cast<int>(entry_.frames.size())) {
        entry_.frames.push_back(frame);
        frameLines_.emplace_back(line);
        return;
    }
    for (const std::string& l : frameLines_) AppendText(l);
    frameLines_.clear();
    entry_.frames.clear();
    AppendText(line);
}

void LogParser::Complete() {
    if (!open_) return;
    open_ = false;
    frameLines_.clear();
    if (sink_) sink_(entry_);
}

void LogParser::Line(std::string_view line, std::size_t number, bool cut) {
    qd::LogLineFields f{};
    // A dated line that does not parse is malformed, not the rest of the message before it.
    if (qd::ParseLogLine(line, &f)) {
        Complete();
        Assign(f, number, &entry_);
        entry_.textCut = cut;
        open_ = true;
        seen_ = true;
    } else if (number == 1 && line == qd::kLogHeaderTitle) {
        headerSeen_ = true;
    } else if (!seen_ && number <= 3 && headerSeen_) {
        // The header's date line "MM/DD/YY   HH:MM:SS" and the empty line after it.
        std::string_view date;
        std::string_view time;
        if (number == 2 && qd::ParseLogHeaderDate(line, &date, &time))
            started_ = std::string(date) + " " + std::string(time);
    } else if (qd::StartsWithLogStamp(line) || !seen_) {
        if (!line.empty()) ++malformed_;
    } else {
        AddContinuation(line);
        if (cut) entry_.textCut = true;
    }
}

void LogParser::Finish() { Complete(); }

bool ReadLog(const std::string& path, const LogParser::Sink& each, LogTotals* totals,
             std::string* error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    LogTotals t;
    t.path = path;
    t.size = file.Size();
    LogParser parser([&](const LogEntry& e) {
        if (e.kind >= 0 && e.kind < 4) ++t.byKind[e.kind];
        if (IsMessage(e)) {
            if (t.messages++ == 0) t.first = e.Time();
            t.last = e.Time();
        }
        if (each) each(e);
    });
    LineReader reader(&file, 0);
    std::string_view line;
    while (reader.Next(&line)) parser.Line(line, reader.number(), reader.lastCut());
    if (reader.failed()) {
        *error = reader.error();
        return false;
    }
    parser.Finish();
    t.headerSeen = parser.headerSeen();
    t.started = parser.started();
    t.malformed = parser.malformed();
    t.cutLines = reader.cutLines();
    *totals = t;
    return true;
}

bool IsMessage(const LogEntry& entry) { return entry.kind != qd::kNoticeKind; }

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
