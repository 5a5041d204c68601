// The Win32 backend's system log: one event a record in the Application log, under the source
// "QDDebugApi", its type by the record's severity (error, warning, information), its event ID
// the severity, and the record's text as its one string. The events are read back through the
// event log's own functions where the system keeps them; wine keeps no event log (ReadEventLogA
// finds nothing there), and then the calls are checked as wine's advapi32 reports them on its
// debug channels, in a child that runs with those channels on: on the standard error of the wine
// processes, which event_log.sh puts into the file QD_WINE_STDERR names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "formats/event_text.h"
#include "platform/platform.h"

namespace pf = qd::platform;

namespace {

struct Sent {
    int severity;
    WORD type;
    const char* text;
};
const Sent kSent[] = {
    {qd::kSeverityCritical, EVENTLOG_ERROR_TYPE, "a critical error"},
    {qd::kSeverityError, EVENTLOG_WARNING_TYPE, "an assertion"},
    {qd::kSeverityInfo, EVENTLOG_INFORMATION_TYPE, "a trace"},
};

qd::SystemLogRecord Record(const Sent& s, int counter) {
    qd::SystemLogRecord r{};
    r.severity = s.severity;
    r.kindWord = "ASSERT";
    r.program = "win32_test.exe";
    r.path = "C:\\src\\view.cpp";
    r.line = 42;
    r.text = s.text;
    r.textLength = std::strlen(s.text);
    r.counter = counter;
    r.logPath = "C:\\app\\QDDIAGNOSTIC.TXT";
    r.frames = "";
    return r;
}

std::string EventText(const Sent& s, int counter) {
    char text[qd::kEventTextMax];
    const std::size_t n = qd::FormatEventText(text, sizeof text, Record(s, counter), 0);
    return std::string(text, n);
}

// The events of our source that the Application log holds, each as its type, ID and string.
struct Event {
    WORD type;
    DWORD id;
    std::string text;
};
std::vector<Event> ReadEvents() {
    std::vector<Event> events;
    HANDLE log = OpenEventLogA(nullptr, "Application");
    if (log == nullptr) return events;
    std::vector<char> buf(0x10000);
    DWORD got = 0, needed = 0;
    while (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buf.data(),
                         static_cast<DWORD>(buf.size()), &got, &needed)) {
        for (DWORD at = 0; at < got;) {
            const auto* r = reinterpret_cast<const EVENTLOGRECORD*>(buf.data() + at);
            const char* source = reinterpret_cast<const char*>(r + 1);
            if (std::strcmp(source, "QDDebugApi") == 0 && r->NumStrings == 1)
                events.push_back({r->EventType, r->EventID & 0xFFFF,
                                  reinterpret_cast<const char*>(r) + r->StringOffset});
            at += r->Length;
        }
    }
    CloseEventLog(log);
    return events;
}

// What wine's advapi32 said of the calls: ReportEventA's type and ID, and the string on the
// channel of its type ("err", "warn" or "trace" of eventlog).
struct Call {
    unsigned type = 0, id = 0;
    std::string channel, text;
};
std::vector<Call> ReportedCalls(const std::string& said) {
    std::vector<Call> calls;
    std::size_t at = 0;
    while ((at = said.find("ReportEventA (", at)) != std::string::npos) {
        Call c;
        std::sscanf(said.c_str() + at, "ReportEventA (%*[^,],0x%x,0x%*x,0x%x", &c.type, &c.id);
        const std::size_t string = said.find(":eventlog:ReportEventW L\"", at);
        if (string == std::string::npos) break;
        const std::size_t channel = said.rfind(':', string - 1);
        c.channel = said.substr(channel + 1, string - channel - 1);
        const std::size_t start = string + std::strlen(":eventlog:ReportEventW L\"");
        c.text = said.substr(start, said.find('\n', start) - start);
        calls.push_back(c);
        at = start;
    }
    return calls;
}

// A text as wine's debug output writes it: CR, LF and the backslash escaped, the closing quote
// after it.
std::string AsWineWritesIt(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            if (c == '\\') out += '\\';
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

QD_ROLE(report_events) {
    pf::SystemLogOpen();
    int counter = 0;
    for (const Sent& s : kSent) pf::SystemLogSend(Record(s, ++counter));
    pf::SystemLogClose();
    return 0;
}

TEST(Win32SystemLog, EachRecordIsAnEventOfItsTypeWithItsTextAsItsString) {
    const std::size_t before = ReadEvents().size();
    const char* wineStderr = std::getenv("QD_WINE_STDERR");
    const std::size_t saidBefore = wineStderr != nullptr ? qdtest::ReadFile(wineStderr).size() : 0;
    qdtest::ChildOptions options;
    options.env = {"WINEDEBUG=fixme+advapi,err+eventlog,warn+eventlog,trace+eventlog"};
    ASSERT_EQ(qdtest::RunRole(qdtest::ExePath(), "report_events", {}, options), 0);
    const std::vector<Event> events = ReadEvents();
    if (events.size() >= before + 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            const Event& e = events[before + i];
            EXPECT_EQ(e.type, kSent[i].type);
            EXPECT_EQ(e.id, static_cast<DWORD>(kSent[i].severity));
            EXPECT_EQ(e.text, EventText(kSent[i], static_cast<int>(i) + 1));
        }
        return;
    }
    // wine: no event log is kept; its advapi32 says what it was asked.
    if (wineStderr == nullptr) GTEST_SKIP() << "no event log kept here: run through event_log.sh";
    const std::string said = qdtest::ReadFile(wineStderr).substr(saidBefore);
    EXPECT_NE(said.find("RegisterEventSourceA ((null),\"QDDebugApi\")"), std::string::npos) << said;
    const std::vector<Call> calls = ReportedCalls(said);
    ASSERT_EQ(calls.size(), 3u) << said;
    const char* channels[] = {"err", "warn", "trace"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].type, kSent[i].type);
        EXPECT_EQ(calls[i].id, static_cast<unsigned>(kSent[i].severity));
        EXPECT_EQ(calls[i].channel, channels[i]);
        EXPECT_EQ(calls[i].text, AsWineWritesIt(EventText(kSent[i], static_cast<int>(i) + 1)))
            << said;
    }
    EXPECT_NE(said.find("DeregisterEventSource ("), std::string::npos) << said;
}
