// QDDebugApi.dll with DIAGNOSTIC_SYSLOG=1: every message that goes to the log is an event of the
// Application log too, in the log's order, of its kind's type and ID, with its text. Wine keeps
// no event log, so the events are checked as wine's advapi32 says it was asked, on its debug
// channels, on the standard error that event_log.sh puts into the file QD_WINE_STDERR names;
// where the system keeps an event log the events are read back from it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"

namespace {

struct Expected {
    unsigned type, id;
    const char* text;  // the start of the event's string
};
const Expected kExpected[] = {
    {EVENTLOG_INFORMATION_TYPE, 5, "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!"},
    {EVENTLOG_ERROR_TYPE, 2, "a critical error\\r\\n\\r\\nCRITICAL ERROR 1, dll.cpp, line 1\\r\\n"},
    {EVENTLOG_WARNING_TYPE, 3, "an assertion\\r\\n\\r\\nASSERT 2, dll.cpp, line 2\\r\\n"},
    {EVENTLOG_INFORMATION_TYPE, 6, "a trace\\r\\n\\r\\nTRACE 3, dll.cpp, line 3\\r\\n"},
};

struct Call {
    unsigned type = 0, id = 0;
    std::string text;
};

// ReportEventA's type and ID, and the string wine tells after it, in the order of the calls.
std::vector<Call> ReportedCalls(const std::string& said) {
    std::vector<Call> calls;
    for (std::size_t at = said.find("ReportEventA ("); at != std::string::npos;
         at = said.find("ReportEventA (", at + 1)) {
        Call c;
        std::sscanf(said.c_str() + at, "ReportEventA (%*[^,],0x%x,0x%*x,0x%x", &c.type, &c.id);
        const char marker[] = ":eventlog:ReportEventW L\"";
        const std::size_t string = said.find(marker, at);
        if (string == std::string::npos) break;
        const std::size_t start = string + sizeof marker - 1;
        c.text = said.substr(start, said.find('\n', start) - start);
        calls.push_back(c);
    }
    return calls;
}

}  // namespace

QD_ROLE(dll_events) {
    QDDebugLine("dll.cpp", 1, "a critical error", KIND_CRITICAL);  // unattended: logged
    QDDebugLine("dll.cpp", 2, "an assertion", KIND_ASSERT);
    QDDebugLine("dll.cpp", 3, "a trace", KIND_TRACE);
    return 0;
}

TEST(Win32DllSystemLog, EveryLoggedMessageIsAnEventInTheLogsOrder) {
    const char* wineStderr = std::getenv("QD_WINE_STDERR");
    if (wineStderr == nullptr) GTEST_SKIP() << "run through event_log.sh";
    std::string dir;
    const std::string exe = qdtest::PlaceInFreshDir(&dir);
    qdtest::WriteFile(dir + "QDDIAGNOSTIC.INI",
                      "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_MODE=1\r\n"
                      "DIAGNOSTIC_UNATTENDED=1\r\nDIAGNOSTIC_SYSLOG=1\r\n");
    const std::size_t before = qdtest::ReadFile(wineStderr).size();
    qdtest::ChildOptions options;
    options.env = {"WINEDEBUG=fixme+advapi,err+eventlog,warn+eventlog,trace+eventlog"};
    ASSERT_EQ(qdtest::RunRole(exe, "dll_events", {}, options), 0);
    const std::string said = qdtest::ReadFile(wineStderr).substr(before);
    const std::vector<Call> calls = ReportedCalls(said);
    ASSERT_EQ(calls.size(), std::size(kExpected)) << said;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].type, kExpected[i].type);
        EXPECT_EQ(calls[i].id, kExpected[i].id);
        EXPECT_EQ(calls[i].text.rfind(kExpected[i].text, 0), 0u) << calls[i].text;
    }
    EXPECT_NE(said.find("RegisterEventSourceA ((null),\"QDDebugApi\")"), std::string::npos);
    // The same messages are the log's lines, in that order.
    const std::string log = qdtest::ReadFile(dir + "QDDIAGNOSTIC.TXT");
    const std::size_t critical = log.find("CRITICAL ERROR    1, dll.cpp, line 1");
    const std::size_t assertion = log.find("ASSERT    2, dll.cpp, line 2");
    const std::size_t trace = log.find("TRACE    3, dll.cpp, line 3");
    EXPECT_TRUE(critical != std::string::npos && critical < assertion && assertion < trace) << log;
}
