// Reading the log with the library's own readers (formats/log_line.h, and formats/stack_text.h
// through log_frames.h): its header and message lines, the further lines of a text with line
// breaks, and a message's frame lines.
#include "log_file.h"

#include <cctype>

#include "formats/crash_text.h"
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

void LogParser::BeginRun(const std::string& started) {
    const std::size_t number = run_.number + 1;
    run_ = LogRun();
    run_.number = number;
    run_.started = started;
}

// A message is complete: a run's notice names its run, or begins one where no header did.
void LogParser::Complete() {
    if (!open_) return;
    open_ = false;
    frameLines_.clear();
    unsigned long processId = 0;
    std::string_view program;
    entry_.runStart =
        entry_.kind == qd::kNoticeKind && qd::ParseRunText(entry_.text, &processId, &program);
    if (entry_.runStart) {
        if (!runAwaitsNotice_) BeginRun(entry_.Time());
        run_.identified = true;
        run_.processId = processId;
        run_.program.assign(program);
        entry_.run = run_;
    }
    runAwaitsNotice_ = false;
    if (entry_.kind == qd::kCrashKind && !entry_.frames.empty())
        entry_.frames[0].exact = qd::CrashTextNamesFault(entry_.text);
    if (sink_) sink_(entry_);
}

// Whether line is the next line of a header after the top of the log, after the lines held so
// far: its title, its date line, then the empty line after them.
bool LogParser::NextOfHeader(std::string_view line) const {
    std::string_view date;
    std::string_view time;
    switch (held_.size()) {
        case 0: return line == qd::kLogHeaderTitle;
        case 1: return qd::ParseLogHeaderDate(line, &date, &time);
        default: return line.empty();
    }
}

// Holds the line of a header; with its last line, the message before it is complete and the
// header's run begins.
void LogParser::TakeHeaderLine(std::string_view line, std::size_t number) {
    if (held_.size() < 2) {
        held_.push_back({std::string(line), number});
        return;
    }
    std::string_view date;
    std::string_view time;
    qd::ParseLogHeaderDate(held_[1].text, &date, &time);
    const std::string started = std::string(date) + " " + std::string(time);
    held_.clear();
    Complete();
    BeginRun(started);
    runAwaitsNotice_ = true;
}

// Held lines that turned out to be no header, read as any other line.
void LogParser::ReleaseHeld() {
    std::vector<HeldLine> held;
    held.swap(held_);
    for (const HeldLine& h : held) Ordinary(h.text, h.number, false);
}

void LogParser::Line(std::string_view line, std::size_t number, bool cut) {
    // The top of the log has a header of its own (Ordinary); below it a header begins a run.
    if (number > 1 && !cut) {
        if (!held_.empty() && !NextOfHeader(line)) ReleaseHeld();
        if (NextOfHeader(line)) {
            TakeHeaderLine(line, number);
            return;
        }
    }
    Ordinary(line, number, cut);
}

void LogParser::Ordinary(std::string_view line, std::size_t number, bool cut) {
    qd::LogLineFields f{};
    // A dated line that does not parse is malformed, not the rest of the message before it.
    if (qd::ParseLogLine(line, &f)) {
        Complete();
        Assign(f, number, &entry_);
        entry_.textCut = cut;
        entry_.run = run_;
        open_ = true;
        seen_ = true;
    } else if (number == 1 && line == qd::kLogHeaderTitle) {
        headerSeen_ = true;
    } else if (!seen_ && number <= 3 && headerSeen_) {
        // The header's date line "MM/DD/YY   HH:MM:SS" and the empty line after it.
        std::string_view date;
        std::string_view time;
        if (number == 2 && qd::ParseLogHeaderDate(line, &date, &time)) {
            started_ = std::string(date) + " " + std::string(time);
            BeginRun(started_);
            runAwaitsNotice_ = true;
        }
    } else if (qd::StartsWithLogStamp(line) || !open_) {
        if (!line.empty()) ++malformed_;
    } else {
        AddContinuation(line);
        if (cut) entry_.textCut = true;
    }
}

void LogParser::Finish() {
    ReleaseHeld();
    Complete();
}

bool ReadLog(const std::string& path, const LogParser::Sink& each, LogTotals* totals,
             std::string* error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    LogTotals t;
    t.path = path;
    t.size = file.Size();
    LogParser parser([&](const LogEntry& e) {
        if (e.runStart) return;  // its run is every message's
        if (e.kind >= 0 && e.kind < qd::kLineKinds) ++t.byKind[e.kind];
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
    t.runs = parser.runs();
    t.lastStarted = parser.lastStarted();
    t.cutLines = reader.cutLines();
    *totals = t;
    return true;
}

bool IsMessage(const LogEntry& entry) { return entry.kind != qd::kNoticeKind; }

const char* KindLabel(int kind) {
    if (kind == qd::kNoticeKind) return qd::kNoticeWord;
    return kind == qd::kCrashKind ? qd::kCrashWord : qd::KindWord(kind);
}

int ParseKindName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "critical" || lower == "critical error" || lower == "0") return 0;
    if (lower == "assert" || lower == "assertion" || lower == "1") return 1;
    if (lower == "trace" || lower == "2") return 2;
    if (lower == "notice") return qd::kNoticeKind;
    if (lower == "crash") return qd::kCrashKind;
    return -1;
}

bool ParseKindNames(const std::string& text, std::set<int>* kinds) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const int kind = ParseKindName(text.substr(start, comma - start));
        if (kind < 0) return false;
        kinds->insert(kind);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace qddiag
