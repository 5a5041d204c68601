// The log: line formats and counter widths through the library's own formatting path, a format
// read back by the library's parser, the header, and appends through the real file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fixture.h"
#include "formats/log_line.h"

using namespace qdtest;

namespace {

// A line as the log writes it: the tail built first, then the head put in front of it, in a
// buffer of exactly the room the line's fields ask for.
std::string Format(int kind, int counter, const char* path, int line, const char* text,
                   const char* newline = "\n") {
    const qd::LineTail tail = qd::MakeLineTail(path, line, text, newline);
    std::vector<char> buf(qd::kLineHeadRoom + qd::LineTailLength(tail) + 1);
    char* const tailStart = buf.data() + qd::kLineHeadRoom;
    const size_t n = qd::FormatLineTail(tailStart, buf.size() - qd::kLineHeadRoom, tail);
    EXPECT_EQ(n, qd::LineTailLength(tail));  // the length computed beforehand is the tail's own
    EXPECT_EQ(n, std::strlen(tailStart));
    const char* start = qd::PutLineHead(tailStart, "02/09/10", "11:00:38", kind, counter);
    return std::string(start, static_cast<size_t>(tailStart + n - start));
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
        EXPECT_EQ(Format(KIND_CRITICAL, 1, c.path, 4, c.text, c.newline), c.expected);
    }
}

// The longest head there is fits the room kept in front of the tail, exactly.
TEST(LogFormat, TheLongestHeadFillsItsRoom) {
    char buf[qd::kLineHeadRoom + 1];
    char* const tail = buf + qd::kLineHeadRoom;
    *tail = '\0';
    EXPECT_EQ(qd::PutLineHead(tail, "02/09/10", "11:00:38", KIND_CRITICAL, -2147483647 - 1), buf);
    EXPECT_EQ(std::string(buf), "02/09/10 11:00:38 CRITICAL ERROR -2147483648");
}

TEST(LogFormat, TailTooLongForTheBufferIsCutAndStillEndsTheLine) {
    const std::string text(500, 't');
    const qd::LineTail tail = qd::MakeLineTail("p", 1, text.c_str(), "\r\n");
    EXPECT_EQ(qd::LineTailLength(tail), 2u + 1u + 7u + 1u + 11u + 500u + 2u);
    for (size_t size : {size_t{64}, size_t{3}, size_t{2}, size_t{1}}) {
        SCOPED_TRACE(size);
        std::vector<char> buf(size);
        const size_t n = qd::FormatLineTail(buf.data(), size, tail);
        if (size <= 2) {
            EXPECT_EQ(n, 0u);  // no room for the newline: nothing
            EXPECT_EQ(buf[0], '\0');
            continue;
        }
        EXPECT_EQ(n, size - 1);
        EXPECT_EQ(std::string(buf.data()),
                  (", p, line 1. MESSAGE: " + text).substr(0, n - 2) + "\r\n");
    }
}

// Whatever the fields, the parser reads back what the formatter wrote; a few lines from the
// edges of the format, the rest is the fuzzer's (fuzz/fuzz_log_line.cpp).
TEST(LogFormat, AWrittenLineReadsBackAsItsFields) {
    const struct {
        int kind;
        int counter;
        const char* path;
        int line;
        const char* text;
    } cases[] = {
        {KIND_TRACE, 7, "c:\\src\\view", 42, "ready"},
        {KIND_ASSERT, 9999, "a.cpp", -1, nullptr},
        {KIND_CRITICAL, 10000, "a.cpp", 2147483647, ""},
        {KIND_ASSERT, -2147483647 - 1, "a.cpp", -2147483647 - 1, "x"},
        {KIND_ASSERT, -5, "dir, line 3/b.cpp", 8, "see, line 9. MESSAGE: inner"},
        {KIND_TRACE, 0, "we. MESSAGE: odd.cpp", 0, ", line 1"},
    };
    for (const auto& c : cases) {
        const std::string line = Format(c.kind, c.counter, c.path, c.line, c.text, "\r\n");
        SCOPED_TRACE(line);
        std::string_view rest = line;
        std::string_view first;
        ASSERT_TRUE(qd::TakeLogLine(&rest, &first));
        EXPECT_TRUE(rest.empty());
        qd::LogLineFields f{};
        ASSERT_TRUE(qd::ParseLogLine(first, &f));
        EXPECT_EQ(f.date, "02/09/10");
        EXPECT_EQ(f.time, "11:00:38");
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.kindWord, qd::KindWord(c.kind));
        EXPECT_EQ(f.counter, c.counter);
        EXPECT_EQ(f.path, c.path);
        EXPECT_EQ(f.line, c.line);
        EXPECT_EQ(f.hasText, c.text != nullptr);
        EXPECT_EQ(f.text, c.text != nullptr ? c.text : "");
    }
}

// The notice line of a run nobody watches has its own word, and reads back as the notice; no
// message can pass for it: a caller's kind 3, the notice's parsed kind, is written as ASSERT.
TEST(LogFormat, TheNoticeLineHasItsOwnWordThatNoMessageGets) {
    const qd::LineTail tail = qd::MakeLineTail(".\\qddebug", 0, "on", "\r\n");
    char buf[qd::kLineHeadRoom + 64];
    char* const tailStart = buf + qd::kLineHeadRoom;
    const size_t n = qd::FormatLineTail(tailStart, sizeof buf - qd::kLineHeadRoom, tail);
    const char* start = qd::PutNoticeHead(tailStart, "02/09/10", "11:00:38", 0);
    const std::string line(start, static_cast<size_t>(tailStart + n - start));
    EXPECT_EQ(line, "02/09/10 11:00:38 NOTICE    0, .\\qddebug, line 0. MESSAGE: on\r\n");
    const std::string withoutEnd = line.substr(0, line.size() - 2);  // the fields view into it
    qd::LogLineFields f{};
    ASSERT_TRUE(qd::ParseLogLine(withoutEnd, &f));
    EXPECT_EQ(f.kind, qd::kNoticeKind);
    EXPECT_EQ(f.kindWord, qd::kNoticeWord);
    EXPECT_EQ(f.text, "on");

    const std::string message = Format(qd::kNoticeKind, 1, "a.cpp", 1, "x");
    EXPECT_EQ(message, "02/09/10 11:00:38 ASSERT    1, a.cpp, line 1. MESSAGE: x\n");
    const std::string messageWithoutEnd = message.substr(0, message.size() - 1);
    ASSERT_TRUE(qd::ParseLogLine(messageWithoutEnd, &f));
    EXPECT_EQ(f.kind, KIND_ASSERT);
}

// So does the record of the process's own crash; a caller's kind 4 is written as ASSERT.
TEST(LogFormat, TheCrashRecordHasItsOwnWordThatNoMessageGets) {
    const qd::LineTail tail =
        qd::MakeLineTail("/opt/app/bin/viewer", 0, "SIGSEGV (address not mapped) at 0x0", "\n");
    char buf[qd::kLineHeadRoom + 128];
    char* const tailStart = buf + qd::kLineHeadRoom;
    const size_t n = qd::FormatLineTail(tailStart, sizeof buf - qd::kLineHeadRoom, tail);
    const char* start = qd::PutCrashHead(tailStart, "02/09/10", "11:00:38", 12);
    const std::string line(start, static_cast<size_t>(tailStart + n - start));
    EXPECT_EQ(line,
              "02/09/10 11:00:38 CRASH   12, /opt/app/bin/viewer, line 0. MESSAGE: SIGSEGV "
              "(address not mapped) at 0x0\n");
    const std::string withoutEnd = line.substr(0, line.size() - 1);
    qd::LogLineFields f{};
    ASSERT_TRUE(qd::ParseLogLine(withoutEnd, &f));
    EXPECT_EQ(f.kind, qd::kCrashKind);
    EXPECT_EQ(f.kindWord, qd::kCrashWord);
    EXPECT_EQ(f.counter, 12);
    EXPECT_EQ(f.path, "/opt/app/bin/viewer");
    EXPECT_EQ(f.line, 0);

    const std::string message = Format(qd::kCrashKind, 1, "a.cpp", 1, "x");
    EXPECT_EQ(message, "02/09/10 11:00:38 ASSERT    1, a.cpp, line 1. MESSAGE: x\n");
}

// Lines the library never writes are not message lines.
TEST(LogFormat, OnlyTheLibrarysOwnShapeParses) {
    const char* const notLines[] = {
        "02/09/10 11:00:38 ASSERT 5, a.cpp, line 1",              // the counter without its width
        "02/09/10 11:00:38 ASSERT  005, a.cpp, line 1",           // a leading zero
        "02/09/10 11:00:38 ASSERT 9999, a.cpp, line 1",           // below 10000 without its blank
        "02/09/10 11:00:38 ASSERT  10000, a.cpp, line 1",         // from 10000 on with one
        "02/09/10 11:00:38 ASSERT    1, a.cpp, line 01",          // the line with a leading zero
        "02/09/10 11:00:38 ASSERT    1, a.cpp, line -0",          // no "-0"
        "02/09/10 11:00:38 ASSERT    1, a.cpp, line 1.",          // neither the end nor a text
        "02/09/10 11:00:38 ASSERT    1, a.cpp, line 2147483648",  // more than an int
        "02/09/10 11:00:38 WARNING    1, a.cpp, line 1",          // no such kind word
        "02/09/10 11:00:38 NOTICE 1, a.cpp, line 1",              // the notice's counter too
        "2/09/10 11:00:38 ASSERT    1, a.cpp, line 1",            // the date's shape
        "02/09/10 11-00-38 ASSERT    1, a.cpp, line 1",           // the time's shape
        "02/09/10 11:00:38 ASSERT    1 a.cpp, line 1",            // the counter's comma
        "* Quadrel Diagnostic Log File *",
        "",
    };
    for (const char* line : notLines) {
        qd::LogLineFields f{};
        EXPECT_FALSE(qd::ParseLogLine(line, &f)) << line;
    }
    std::string_view date;
    std::string_view time;
    EXPECT_TRUE(qd::ParseLogHeaderDate("02/09/10   11:00:38", &date, &time));
    EXPECT_EQ(date, "02/09/10");
    EXPECT_EQ(time, "11:00:38");
    EXPECT_FALSE(qd::ParseLogHeaderDate("02/09/10  11:00:38", &date, &time));
    EXPECT_TRUE(qd::IsLogHeader("* Quadrel Diagnostic Log File *", "02/09/10   11:00:38", ""));
    EXPECT_FALSE(qd::IsLogHeader("* Quadrel Diagnostic Log File *", "02/09/10   11:00:38", " "));
}

// The file's lines: split at LF with one CR before it taken off (a CR of the text stays), and a
// last line without its LF left for later.
TEST(LogFormat, TheFileSplitsIntoLinesAtItsNewlines) {
    std::string_view text = "a\r\nb\r\r\nc\nrest";
    std::string_view line;
    ASSERT_TRUE(qd::TakeLogLine(&text, &line));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(qd::TakeLogLine(&text, &line));
    EXPECT_EQ(line, "b\r");
    ASSERT_TRUE(qd::TakeLogLine(&text, &line));
    EXPECT_EQ(line, "c");
    EXPECT_FALSE(qd::TakeLogLine(&text, &line));
    EXPECT_EQ(text, "rest");
}

TEST(LogFormat, TheHeaderAsStartedLogsOpenWithIt) {
    char buf[128];
    const size_t n = qd::FormatLogHeader(buf, sizeof buf, "02/09/10", "11:00:38", "\r\n");
    EXPECT_EQ(std::string(buf, n),
              "* Quadrel Diagnostic Log File *\r\n02/09/10   11:00:38\r\n\r\n");
    EXPECT_EQ(qd::FormatLogHeader(buf, 10, "02/09/10", "11:00:38", "\n"), 9u);
    EXPECT_EQ(std::string(buf), "* Quadrel");
}

// The text of an appended start's notice: written and read back; every other text, a release
// notice among them, is no run's.
TEST(LogFormat, TheRunTextNamesTheProcessAndTheProgram) {
    char buf[128];
    const size_t n = qd::FormatRunText(buf, sizeof buf, 4711, "/ci/build/tests/suite");
    EXPECT_EQ(std::string(buf, n), "Started by process 4711: /ci/build/tests/suite");
    unsigned long pid = 0;
    std::string_view program;
    ASSERT_TRUE(qd::ParseRunText(std::string_view(buf, n), &pid, &program));
    EXPECT_EQ(pid, 4711u);
    EXPECT_EQ(program, "/ci/build/tests/suite");
    ASSERT_TRUE(qd::ParseRunText("Started by process 0: C:\\a b\\c.exe\nmore", &pid, &program));
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(program, "C:\\a b\\c.exe\nmore");
    EXPECT_EQ(qd::FormatRunText(buf, 20, 4711, "/x"), 19u);  // cut to fit, terminated
    EXPECT_EQ(std::string(buf), "Started by process ");
    const char* const notRuns[] = {
        "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!! Program: /x",
        "Started by process : /x",                      // no id
        "Started by process 012: /x",                   // a leading zero
        "Started by process 12 /x",                     // no colon
        "Started by process 12",                        // no program
        "started by process 12: /x",                    // another spelling
        "Started by process 99999999999999999999: /x",  // more than an id holds
    };
    for (const char* text : notRuns) EXPECT_FALSE(qd::ParseRunText(text, &pid, &program)) << text;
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
