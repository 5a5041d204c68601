// Reading journalctl's JSON export of the library's records (journal_input.h).
#include "journal_input.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "formats/journal_json.h"
#include "formats/log_line.h"
#include "line_reader.h"
#include "log_summary.h"

namespace qddiag {

namespace {

const std::string& Field(const qd::JournalEntry& r, const char* name) {
    static const std::string kNone;
    const std::string* value = r.Find(name);
    return value != nullptr ? *value : kNone;
}

long long Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The journal's microseconds since 1970 as the log writes a time, in this machine's zone.
void SetTime(const std::string& realtime, LogEntry* e) {
    e->date.clear();
    e->time.clear();
    if (realtime.empty()) return;
    const std::time_t seconds = static_cast<std::time_t>(Number(realtime) / 1000000);
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) return;
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", local);
    std::strftime(time, sizeof time, "%H:%M:%S", local);
    e->date = date;
    e->time = time;
}

void SetFrames(const std::string& frames, LogEntry* e) {
    e->frames.clear();
    std::size_t start = 0;
    while (start < frames.size() && e->frames.size() < kMaxFrames) {
        std::size_t end = frames.find('\n', start);
        if (end == std::string::npos) end = frames.size();
        std::string_view line(frames.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LogFrame frame;
        if (ReadFrameLine(line, &frame)) e->frames.push_back(frame);
        start = end + 1;
    }
}

// A record of the library's as the message it is; the kind by its word, as qddiag's --kind
// takes it (a word the log does not write counts as an assertion, as the log counts other
// kinds).
void ToMessage(const qd::JournalEntry& r, std::size_t number, JournalMessage* m) {
    LogEntry& e = m->entry;
    e.lineNumber = number;
    SetTime(Field(r, "__REALTIME_TIMESTAMP"), &e);
    e.kindWord = Field(r, "QD_KIND");
    const int kind = ParseKindName(e.kindWord);
    e.kind = kind >= 0 ? kind : 1;
    e.counter = Number(Field(r, "QD_COUNTER"));
    e.path = Field(r, "CODE_FILE");
    e.line = Number(Field(r, "CODE_LINE"));
    e.text = Field(r, "MESSAGE");
    e.hasText = r.Find("MESSAGE") != nullptr && !e.text.empty();
    e.textCut = e.text.size() > kMaxTextLength;
    if (e.textCut) e.text.resize(kMaxTextLength);
    SetFrames(Field(r, "QD_FRAMES"), &e);
    m->host = Field(r, "_HOSTNAME");
    m->log = Field(r, "QD_LOG");
}

void Count(const JournalMessage& m, JournalTotals* t) {
    const LogEntry& e = m.entry;
    if (e.kind >= 0 && e.kind < qd::kLineKinds) ++t->byKind[e.kind];
    if (!IsMessage(e)) return;
    ++t->messages;
    const std::string time = e.Time();
    if (t->first.empty() || TimeOrder(time) < TimeOrder(t->first)) t->first = time;
    if (t->last.empty() || TimeOrder(time) >= TimeOrder(t->last)) t->last = time;
}

class JournalReader {
public:
    JournalReader(const std::function<void(const JournalMessage&)>& each, JournalTotals* t)
        : each_(each), t_(t) {}

    void Line(std::string_view line, std::size_t number) {
        if (line.empty()) return;
        if (!qd::ParseJournalJsonLine(line, &record_)) {
            ++t_->malformed;
            return;
        }
        ++t_->records;
        t_->nullValues += record_.nullValues;
        if (record_.Find("QD_KIND") == nullptr) {
            ++t_->others;
            return;
        }
        ToMessage(record_, number, &message_);
        Count(message_, t_);
        if (each_) each_(message_);
    }

private:
    const std::function<void(const JournalMessage&)>& each_;
    JournalTotals* t_;
    qd::JournalEntry record_;
    JournalMessage message_;
};

bool ReadStandardInput(JournalReader* reader) {
    std::string line;
    std::size_t number = 0;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reader->Line(line, ++number);
    }
    return !std::cin.bad();
}

}  // namespace

bool ReadJournal(const std::string& path, const std::function<void(const JournalMessage&)>& each,
                 JournalTotals* totals, std::string* error) {
    JournalTotals t;
    t.path = path;
    JournalReader reader(each, &t);
    if (path == "-") {
        if (!ReadStandardInput(&reader)) {
            *error = "cannot read standard input";
            return false;
        }
    } else {
        InputFile file;
        if (!file.Open(path, error)) return false;
        LineReader lines(&file, 0);
        std::string_view line;
        while (lines.Next(&line)) reader.Line(line, lines.number());
        if (lines.failed()) {
            *error = lines.error();
            return false;
        }
    }
    *totals = t;
    return true;
}

}  // namespace qddiag
