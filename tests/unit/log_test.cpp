// The log: line formats and counter widths, the header, and appends through the real file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fixture.h"
#include "output/log.h"

using namespace qdtest;

namespace {

std::string Format(int kind, int counter, const char* path, int line, const char* text) {
    char buf[512];
    size_t n = qd::FormatLogLine(buf, sizeof buf, "02/09/10", "11:00:38", kind, counter, path, line,
                                 text, "\n");
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

// Returns once the thread that stored its id in *id (0 until then) is asleep in the kernel, which
// a writer of the log is only while it waits for the guard. Where a thread's state cannot be
// read, it gives the thread time instead; the check it serves then only loses power.
void WaitUntilAsleep(const std::atomic<long>* id) {
#ifndef _WIN32
    while (id->load() == 0) std::this_thread::yield();
    const std::string stat = "/proc/self/task/" + std::to_string(id->load()) + "/stat";
    for (;;) {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') return;
        std::this_thread::yield();
    }
#else
    while (id->load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
}

long ThisThreadId() {
#ifndef _WIN32
    return static_cast<long>(gettid());
#else
    return 1;
#endif
}

}  // namespace

TEST(LogFormat, FieldsAndCounterWidths) {
    struct Case {
        int kind;
        int counter;
        const char* text;
        const char* expected;
    } cases[] = {
        {KIND_TRACE, 7, "ready",
         "02/09/10 11:00:38 TRACE    7, c:\\src\\view, line 42. MESSAGE: ready\n"},
        {KIND_ASSERT, 5, "x",
         "02/09/10 11:00:38 ASSERT    5, c:\\src\\view, line 42. MESSAGE: x\n"},
        {KIND_ASSERT, 123, "x",
         "02/09/10 11:00:38 ASSERT  123, c:\\src\\view, line 42. MESSAGE: x\n"},
        {KIND_ASSERT, 9999, "x",
         "02/09/10 11:00:38 ASSERT  9999, c:\\src\\view, line 42. MESSAGE: x\n"},
        {KIND_ASSERT, 10000, "x",
         "02/09/10 11:00:38 ASSERT 10000, c:\\src\\view, line 42. MESSAGE: x\n"},
        {KIND_CRITICAL, 1, "%s%n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, c:\\src\\view, line 42. MESSAGE: %s%n\n"},
        {KIND_ASSERT, 2, nullptr, "02/09/10 11:00:38 ASSERT    2, c:\\src\\view, line 42\n"},
        {7, 3, "", "02/09/10 11:00:38 ASSERT    3, c:\\src\\view, line 42. MESSAGE: \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.kind, c.counter, "c:\\src\\view", 42, c.text), c.expected);
    }
    EXPECT_EQ(Format(KIND_TRACE, 1, "a", -1, "t"),
              "02/09/10 11:00:38 TRACE    1, a, line -1. MESSAGE: t\n");
}

// A text-mode file stores every LF as the platform's newline: in the path and the text too, so a
// CR LF in a text becomes CR CR LF.
TEST(LogFormat, EveryLfOfTheLineIsStoredAsTheNewline) {
    struct Case {
        const char* path;
        const char* text;
        const char* newline;
        const char* expected;
    } cases[] = {
        {"v.cpp", "multi\nline", "\r\n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, v.cpp, line 4. MESSAGE: multi\r\nline\r\n"},
        {"v.cpp", "crlf\r\ninside", "\r\n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, v.cpp, line 4. MESSAGE: crlf\r\r\ninside\r\n"},
        {"v.cpp", "\n\n", "\r\n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, v.cpp, line 4. MESSAGE: \r\n\r\n\r\n"},
        {"a\nb", nullptr, "\r\n", "02/09/10 11:00:38 CRITICAL ERROR    1, a\r\nb, line 4\r\n"},
        {"v.cpp", "multi\nline", "\n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, v.cpp, line 4. MESSAGE: multi\nline\n"},
        {"v.cpp", "crlf\r\ninside", "\n",
         "02/09/10 11:00:38 CRITICAL ERROR    1, v.cpp, line 4. MESSAGE: crlf\r\ninside\n"},
    };
    for (const Case& c : cases) {
        char buf[256];
        const size_t n = qd::FormatLogLine(buf, sizeof buf, "02/09/10", "11:00:38", KIND_CRITICAL,
                                           1, c.path, 4, c.text, c.newline);
        EXPECT_EQ(std::string(buf, n), c.expected);
        // The longest kind word: the length computed beforehand is the line's own.
        EXPECT_EQ(qd::LogLineLength(c.path, c.text, 1, 4, c.newline), n) << c.expected;
    }
}

TEST(LogFormat, LineTooLongForTheBufferIsCutAndStillEndsTheLine) {
    char buf[64];
    std::string text(500, 't');
    size_t n = qd::FormatLogLine(buf, sizeof buf, "02/09/10", "11:00:38", KIND_ASSERT, 1, "p", 1,
                                 text.c_str(), "\r\n");
    EXPECT_EQ(n, sizeof buf - 1);
    EXPECT_EQ(std::string(buf + n - 2), "\r\n");
    EXPECT_GE(qd::LogLineLength("p", text.c_str(), 1, 1, "\r\n"), 500u + 50u);
}

TEST(Log, AppendsWholeLinesWithTheCurrentCounter) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    qd::StoreMessagesCount(41);
    std::string big(100000, 'b');
    QDDebugLogLine("c:\\src\\view", 42, "ready", KIND_TRACE);
    QDDebugLogLine("c:\\src\\view", 43, nullptr, KIND_ASSERT);
    QDDebugLogLine("p", 1, big.c_str(), KIND_ASSERT);
    std::string raw = ReadFile(LogPath());
    std::vector<std::string> lines = LogMessages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(17), " TRACE   41, c:\\src\\view, line 42. MESSAGE: ready");
    EXPECT_EQ(lines[1].substr(17), " ASSERT   41, c:\\src\\view, line 43");
    EXPECT_EQ(lines[2].substr(17), " ASSERT   41, p, line 1. MESSAGE: " + big);
    EXPECT_EQ(QDDebugGetMessagesCount(), 41);  // appending does not count
    // The header and every line end with the platform's text-mode newline.
    const std::string nl = qd::platform::kTextNewline;
    EXPECT_EQ(raw.rfind("* Quadrel Diagnostic Log File *" + nl, 0), 0u);
    EXPECT_EQ(raw.substr(raw.size() - nl.size()), nl);
    EXPECT_EQ(raw.substr(31 + nl.size() + 19, 2 * nl.size()), nl + nl);
}

TEST(Log, TextsAreStoredAsInTheFilesOfThePlatform) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugLogLine("a.cpp", 3, "multi\nline, crlf\r\nend", KIND_TRACE);
    const std::string nl = qd::platform::kTextNewline;
    const std::string raw = ReadFile(LogPath());
    const std::string tail =
        " TRACE    0, a.cpp, line 3. MESSAGE: multi" + nl + "line, crlf\r" + nl + "end" + nl;
    ASSERT_GT(raw.size(), tail.size());
    EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
}

// The date, time and counter are those of the moment the line is written: read once the guard
// is held, not while waiting for it.
TEST(Log, CounterIsReadOnceTheGuardIsHeld) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    qd::StoreMessagesCount(41);
    std::atomic<long> writerId{0};
    std::thread writer;
    {
        qd::LogGuardScope held;  // as another writer would
        writer = std::thread([&writerId] {
            writerId = ThisThreadId();
            QDDebugLogLine("w.cpp", 1, "waited", KIND_TRACE);
        });
        WaitUntilAsleep(&writerId);
        qd::StoreMessagesCount(42);
    }
    writer.join();
    const std::vector<std::string> lines = LogMessages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(17), " TRACE   42, w.cpp, line 1. MESSAGE: waited");
}

TEST(Log, AppendThatCannotOpenIsReportedAfterTheGuardIsReleased) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    RemoveFile(LogPath());
    ASSERT_TRUE(CreateDir(LogPath()));
    script.boxes.clear();
    // A report made while the box is up takes the guard again: it would wait forever if the
    // guard were still held. It shows no second box while the first is up.
    script.WhileShown([] { QDDebugLogLine("inner", 1, "x", KIND_ASSERT); });
    QDDebugLogLine("a.cpp", 1, "lost", KIND_ASSERT);
    ASSERT_EQ(script.boxes.size(), 1u);
    const std::string& report = script.boxes[0].text;
    EXPECT_NE(report.find("File: .\\qddebug\nLine: 1258\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Can't open log file " + LogPath() + ", because of error: "),
              std::string::npos)
        << report;
    ASSERT_TRUE(DeleteDir(LogPath()));
    QDDebugLogLine("a.cpp", 2, "back", KIND_ASSERT);  // a deleted log comes back
    EXPECT_NE(ReadFile(LogPath()).find("MESSAGE: back"), std::string::npos);
}
