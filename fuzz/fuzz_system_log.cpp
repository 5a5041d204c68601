// Fuzzes the system log's formats with fuzzed records: the journal's datagram, the RFC 5424
// line and the Win32 event's text; and the readers of a datagram and of journalctl's JSON
// records on raw bytes.
// Invariants: every field of a datagram reads back, in order, as the record's value cut to its
// bound (at a character where it is UTF-8), in the text form exactly when the value allows it;
// the datagram reader never reads past its input and refuses without consuming, the JSON reader
// leaves nothing of a line it refuses; a syslog line stays
// within its bound, its header fields are printable ASCII, and its structured data reads back
// as the record's fields with their escapes undone; an event text is terminated in its buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/event_text.h"
#include "formats/journal_fields.h"
#include "formats/journal_json.h"
#include "formats/syslog_line.h"
#include "formats/utf8.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <typename Laid>
std::string Joined(const Laid& laid) {
    std::string out;
    for (std::size_t i = 0; i < laid.count(); ++i)
        out.append(static_cast<const char*>(laid.pieces()[i].data), laid.pieces()[i].size);
    return out;
}

std::string Cut(const std::string& s, std::size_t max) {
    return s.substr(0, qd::CutAtCharacter(s, max));
}

void CheckDatagram(const qd::SystemLogRecord& r, const std::string& text, const std::string& frames,
                   unsigned long dropped) {
    qd::JournalDatagram d;
    qd::LayOutJournalRecord(r, dropped, &d);
    const std::string datagram = Joined(d);
    Check(datagram.size() == d.size(), "size() is the pieces' bytes");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"MESSAGE", Cut(text, qd::kJournalTextMax)},
        {"PRIORITY", std::to_string(r.severity)},
        {"CODE_FILE", Cut(r.path, qd::kJournalNameMax)},
        {"CODE_LINE", std::to_string(r.line)},
        {"SYSLOG_IDENTIFIER", Cut(r.program, qd::kJournalNameMax)},
        {"QD_KIND", Cut(r.kindWord, qd::kJournalNameMax)},
        {"QD_COUNTER", std::to_string(r.counter)},
        {"QD_LOG", Cut(r.logPath, qd::kJournalNameMax)},
    };
    if (!frames.empty()) expected.emplace_back("QD_FRAMES", Cut(frames, qd::kJournalFramesMax));
    if (dropped != 0) expected.emplace_back("QD_DROPPED", std::to_string(dropped));
    std::string_view rest = datagram, name, value;
    for (const auto& field : expected) {
        Check(qd::TakeJournalField(&rest, &name, &value) == qd::JournalRead::kField,
              "every field reads back");
        Check(name == field.first && value == field.second, "a field is the record's value");
    }
    Check(qd::TakeJournalField(&rest, &name, &value) == qd::JournalRead::kEnd, "nothing more");
}

// The structured data read back: ` name="value"` pairs with their escapes undone, after the
// SD-ID and up to the closing bracket; false when it is not so shaped.
bool ReadSd(std::string_view sd, std::vector<std::pair<std::string, std::string>>* params) {
    const std::string open = std::string("[") + qd::kSyslogSdId;
    if (sd.substr(0, open.size()) != open) return false;
    std::size_t i = open.size();
    while (i < sd.size() && sd[i] == ' ') {
        const std::size_t eq = sd.find("=\"", i);
        if (eq == std::string_view::npos) return false;
        std::string name(sd.substr(i + 1, eq - i - 1)), value;
        for (i = eq + 2; i < sd.size() && sd[i] != '"'; ++i) {
            if (sd[i] == '\\') ++i;
            if (i >= sd.size()) return false;
            value += sd[i];
        }
        if (i >= sd.size()) return false;
        ++i;
        params->emplace_back(name, value);
    }
    return i < sd.size() && sd[i] == ']';
}

void CheckSyslogLine(const qd::SystemLogRecord& r, std::int64_t seconds, const std::string& host,
                     unsigned long dropped) {
    qd::SyslogLine line;
    line.LayOut(r, qd::UtcFromUnixTime(seconds, 0), host, 1234, dropped);
    const std::string joined = Joined(line);
    Check(joined.size() == line.size() && joined.size() <= qd::kSyslogLineMax, "within bound");
    Check(line.count() >= 1, "a head");
    const std::string head(static_cast<const char*>(line.pieces()[0].data), line.pieces()[0].size);
    // Seven fields before the structured data, each printable ASCII.
    std::size_t at = 0;
    for (int field = 0; field < 6; ++field) {
        const std::size_t blank = head.find(' ', at);
        Check(blank != std::string::npos && blank > at, "a header field is not empty");
        for (std::size_t k = at; k < blank; ++k)
            Check(head[k] > 0x20 && head[k] < 0x7F, "a header field is printable ASCII");
        at = blank + 1;
    }
    std::vector<std::pair<std::string, std::string>> params;
    Check(ReadSd(std::string_view(head).substr(at), &params), "the structured data reads back");
    Check(params.size() >= 5 && params[0].first == "kind" &&
              params[1].second == std::to_string(r.counter),
          "the structured data's fields");
    for (const auto& p : params) Check(qd::IsUtf8(p.second), "a value is UTF-8");
}

void CheckEventText(const qd::SystemLogRecord& r, std::size_t size) {
    std::unique_ptr<char[]> buf(new char[size]);
    const std::size_t n = qd::FormatEventText(buf.get(), size, r, 5);
    Check(n < size && buf[n] == '\0', "an event text is terminated in its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        // The reader on the raw input.
        std::string_view rest(reinterpret_cast<const char*>(data), size), name, value;
        const char* const end = rest.data() + rest.size();
        for (;;) {
            const std::string_view before = rest;
            const qd::JournalRead read = qd::TakeJournalField(&rest, &name, &value);
            if (read != qd::JournalRead::kField) {
                Check(rest == before, "a refusal consumes nothing");
                break;
            }
            Check(value.data() + value.size() <= end && rest.size() < before.size(),
                  "a field lies within the input and is consumed");
        }
    }
    {
        qd::JournalEntry entry;
        const std::string_view line(reinterpret_cast<const char*>(data), size);
        if (!qd::ParseJournalJsonLine(line, &entry))
            Check(entry.fields.empty() && entry.nullValues == 0, "a refused line leaves nothing");
    }
    FuzzedDataProvider in(data, size);
    const int severity = in.ConsumeIntegralInRange<int>(0, 7);
    const int line = in.ConsumeIntegral<int>();
    const int counter = in.ConsumeIntegral<int>();
    const unsigned long dropped = in.ConsumeIntegral<unsigned long>();
    const std::int64_t seconds =
        in.ConsumeIntegralInRange<std::int64_t>(-62135596800LL, 253402300799LL);
    const std::size_t eventSize = in.ConsumeIntegralInRange<std::size_t>(1, 600);
    const std::string kind = in.ConsumeRandomLengthString(40);
    const std::string program = in.ConsumeRandomLengthString(80);
    const std::string path = in.ConsumeRandomLengthString(600);
    const std::string logPath = in.ConsumeRandomLengthString(300);
    const std::string host = in.ConsumeRandomLengthString(300);
    const std::string frames = in.ConsumeRandomLengthString(2000);
    const std::string text = in.ConsumeRemainingBytesAsString();
    qd::SystemLogRecord r{
        severity,    kind.c_str(), program.c_str(), path.c_str(),  line,         text.data(),
        text.size(), counter,      logPath.c_str(), frames.data(), frames.size()};
    // The record's names are C strings, which end at their first NUL, as the library's do.
    CheckDatagram(r, text, frames, dropped);
    CheckSyslogLine(r, seconds, host, dropped);
    CheckEventText(r, eventSize);
    return 0;
}
