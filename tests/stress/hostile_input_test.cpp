// Hostile input through the library's real exports: null and empty texts, texts, paths and keys
// at and past every limit, formats in texts, extreme lines and kinds, junk profiles, executable
// paths near the path limit. Every case has a defined outcome and none may crash the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "stress_support.h"

namespace {

const int kLengths[] = {259, 260, 263, 999, 1000, 4095, 4096, 10000};

// One call and the log line it must leave (none when logged is false).
struct Call {
    std::function<void()> call;
    bool logged;
    std::string kind, path;
    long long line;
    bool hasText;
    std::string text;
};

std::string Long(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

Call Logged(std::function<void()> call, std::string kind, std::string path, long long line,
            const char* text) {
    return {std::move(call),
            true,
            std::move(kind),
            std::move(path),
            line,
            text != nullptr,
            text != nullptr ? text : ""};
}
Call Dropped(std::function<void()> call) { return {std::move(call), false, "", "", 0, false, ""}; }

// Holds the long texts for the lifetime of the calls.
const std::vector<std::string>& LongTexts() {
    static std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int n : kLengths) t.push_back(Long(n, 'x'));
        return t;
    }();
    return texts;
}

std::vector<Call> Calls() {
    std::vector<Call> calls;
    auto line = [](const char* path, int l, const char* text, int kind) {
        return [=] { QDDebugLine(path, l, text, kind); };
    };
    calls.push_back(Dropped(line(nullptr, 5, "null path", KIND_ASSERT)));
    calls.push_back(Logged(line("", 5, "empty path", KIND_ASSERT), "ASSERT", "", 5, "empty path"));
    calls.push_back(Logged(line("a.cpp", 1, nullptr, KIND_ASSERT), "ASSERT", "a.cpp", 1, nullptr));
    calls.push_back(Logged(line("a.cpp", 1, "", KIND_ASSERT), "ASSERT", "a.cpp", 1, ""));
    const char* formats = "%n%n%s%s%x%p%999999999d%*.*s%ls%";
    calls.push_back(Logged(line("a.cpp", 2, formats, KIND_ASSERT), "ASSERT", "a.cpp", 2, formats));
    calls.push_back(Logged(line("%s%n.cpp", 2, "x", KIND_TRACE), "TRACE", "%s%n.cpp", 2, "x"));
    for (const std::string& s : LongTexts()) {
        const char* p = s.c_str();
        calls.push_back(Logged(line(p, 7, "long path", KIND_ASSERT), "ASSERT", s, 7, "long path"));
        calls.push_back(Logged(line("a.cpp", 8, p, KIND_ASSERT), "ASSERT", "a.cpp", 8, p));
    }
    calls.push_back(
        Logged(line("a.cpp", INT_MAX, "max", KIND_ASSERT), "ASSERT", "a.cpp", INT_MAX, "max"));
    calls.push_back(Dropped(line("a.cpp", INT_MIN, "negative lines are dropped", KIND_ASSERT)));
    calls.push_back(Logged([] { QDDebugLogLine("a.cpp", INT_MIN, "min", KIND_TRACE); }, "TRACE",
                           "a.cpp", INT_MIN, "min"));
    calls.push_back(Logged([] { QDDebugLogLine(nullptr, 3, "no path", KIND_ASSERT); }, "ASSERT",
                           "(null)", 3, "no path"));
    for (int kind : {-1, 3, INT_MAX, INT_MIN})
        calls.push_back(Logged(line("k.cpp", 3, "kind", kind), "ASSERT", "k.cpp", 3, "kind"));
    // Traces: formatted into 4096 bytes, so a longer result is cut to 4095 characters.
    const char* big = LongTexts().back().c_str();
    calls.push_back(Logged([=] { QDDebugTraceEx("t.cpp", 5, "%s", big); }, "TRACE", "t.cpp", 5,
                           LongTexts()[5].c_str()));
    calls.push_back(
        Logged([] { QDDebugTraceEx("t.cpp", 6, "%s%%n", "x"); }, "TRACE", "t.cpp", 6, "x%n"));
    calls.push_back(
        Logged([] { QDDebugTraceEx("t.cpp", 7, nullptr); }, "TRACE", "t.cpp", 7, nullptr));
    calls.push_back(Dropped([] { QDDebugTrace("%s", "line -1 is never admitted"); }));
    // Keys past 263 characters and lists past 999: cut or refused, and still matched.
    calls.push_back(Dropped([=] {
        QDDebugSetLineEnable(big, 9, false);
        QDDebugSetLineEnable(nullptr, 9, false);
        QDDebugLine(big, 9, "excluded by its cut key", KIND_ASSERT);
    }));
    calls.push_back(Logged(
        [] {
            for (int i = 0; i < 300; ++i)
                QDDebugSetLineEnable(("fill" + std::to_string(i) + ".cpp").c_str(), 1, false);
            QDDebugLine("fill299.cpp", 1, "its key found no room", KIND_ASSERT);
        },
        "ASSERT", "fill299.cpp", 1, "its key found no room"));
    calls.push_back(Logged(
        [=] {
            QDDebugSetLineForceToLog(big, 10, true);
            QDDebugSetLineForceToLog(nullptr, 10, true);
            QDDebugSetAssertMode(2);  // a forced line is logged, never shown
            QDDebugLine(big, 10, "forced", KIND_ASSERT);
        },
        "ASSERT", big, 10, "forced"));
    return calls;
}

}  // namespace

// Runs every call in order; a failed query leaves its exit code.
QD_ROLE(hostile_calls) {
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    for (const Call& c : Calls()) c.call();
    if (!QDDebugIsLineEnable(nullptr, 1) ||
        !QDDebugIsLineForceToLog(LongTexts().back().c_str(), 10))
        return 3;
    return 0;
}

TEST(HostileInput, EveryCallHasItsDefinedLogLine) {
    qdstress::Place place =
        qdstress::MakePlace("hostile", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    qdtest::ChildOptions options;
    options.stderrPath = place.dir + "stderr";
    ASSERT_EQ(qdtest::RunRole(place.exe, "hostile_calls", {}, options), 0);

    std::vector<Call> expected;
    for (Call& c : Calls())
        if (c.logged) expected.push_back(c);
    std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(place.log()));
    ASSERT_TRUE(qdstress::IsLogHeader(lines));
    ASSERT_EQ(lines.size(), 3 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Call& e = expected[i];
        qdstress::LogLine l;
        ASSERT_TRUE(qdstress::ParseLogLine(lines[3 + i], &l)) << lines[3 + i].substr(0, 200);
        EXPECT_EQ(l.kind, e.kind) << i;
        EXPECT_EQ(l.path, e.path) << i;
        EXPECT_EQ(l.line, e.line) << i;
        EXPECT_EQ(l.hasText, e.hasText) << i;
        EXPECT_EQ(l.text, e.text) << i;
    }
    // The exclude list in the profile: never past 999 characters, the long key cut to 263.
    std::string profile = qdtest::ReadFile(place.ini());
    std::size_t at = profile.find("EXCLUDE_LINE=");
    ASSERT_NE(at, std::string::npos);
    std::string list = profile.substr(at + 13, profile.find("\r\n", at) - at - 13);
    EXPECT_LE(list.size(), 999u);
    EXPECT_EQ(list.find(Long(263 - 2, 'x') + ",9"), 0u) << list.substr(0, 300);
    EXPECT_EQ(list.find("fill299.cpp"), std::string::npos);
}

// ---- Junk and odd profiles --------------------------------------------------------------------

struct ProfileCase {
    const char* name;
    std::string text;
    const char* result;  // QDDebugInit's result, QDDebugGetEnable(), QDDebugGetAssertMode()
};

std::vector<ProfileCase> ProfileCases() {
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
    const std::string s = "[DIAGNOSTIC_OPTIONS]";
    return {
        // No options section in the junk: the template is added, which leaves it disabled.
        {"binary_junk", junk, "1 0 1"},
        {"no_trailing_newline", s + "\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_MODE=3", "1 1 3"},
        {"line_of_100k",
         s + "\r\nINCLUDE_LINE=" + Long(100000, 'a') +
             "\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_MODE=2\r\n",
         "1 1 2"},
        {"duplicates_first_wins",
         s + "\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_ENABLE=0\nDIAGNOSTIC_MODE=2\n" + s +
             "\nDIAGNOSTIC_MODE=1\n",
         "1 1 2"},
        {"lf_and_crlf", s + "\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_MODE=1\n", "1 1 1"},
        {"utf8_bom", "\xEF\xBB\xBF" + s + "\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_MODE=1\r\n",
         "1 1 1"},
        {"abc_and_hex", s + "\r\nDIAGNOSTIC_ENABLE=abc\r\nDIAGNOSTIC_MODE=0x10\r\n", "1 0 0"},
        {"minus_one", s + "\r\nDIAGNOSTIC_ENABLE=-1\r\nDIAGNOSTIC_MODE=-1\r\n", "1 1 3"},
        {"leading_blank", s + "\r\nDIAGNOSTIC_ENABLE= 7\r\nDIAGNOSTIC_MODE= 7\r\n", "1 1 3"},
        {"hex_enable", s + "\r\nDIAGNOSTIC_ENABLE=0x10\r\nDIAGNOSTIC_MODE=0x3\r\n", "1 1 3"},
    };
}

// args: result file. Initialises, reports once, and leaves "<init> <enable> <mode>".
QD_ROLE(read_profile) {
    const bool init = QDDebugInit(false);
    QDDebugLine("p.cpp", 1, "probe", KIND_TRACE);
    qdtest::WriteFile(args[0], std::to_string(init) + " " + std::to_string(QDDebugGetEnable()) +
                                   " " + std::to_string(QDDebugGetAssertMode()));
    return 0;
}

TEST(HostileInput, OddProfilesReadAsDefined) {
    for (const ProfileCase& c : ProfileCases()) {
        SCOPED_TRACE(c.name);
        qdstress::Place place = qdstress::MakePlace(c.name, {});
        qdtest::WriteFile(place.ini(), c.text);
        qdtest::ChildOptions options;
        options.stderrPath = place.dir + "stderr";
        ASSERT_EQ(qdtest::RunRole(place.exe, "read_profile", {place.dir + "result"}, options), 0);
        EXPECT_EQ(qdtest::ReadFile(place.dir + "result"), c.result);
        // What the library did not write stays as it was.
        EXPECT_EQ(qdtest::ReadFile(place.ini()).compare(0, c.text.size(), c.text), 0);
    }
}

// ---- Executable paths near the limit ----------------------------------------------------------

// args: result file. Leaves "<init> <log path or (null)>".
QD_ROLE(long_path) {
    const bool init = QDDebugInit(false);
    QDDebugLine("p.cpp", 1, "probe", KIND_ASSERT);
    const char* log = QDDebugGetLogFileName();
    qdtest::WriteFile(args[0], std::to_string(init) + " " + (log != nullptr ? log : "(null)"));
    return 0;
}

TEST(HostileInput, ExecutablePathsNearTheLimit) {
    const std::string exeName = qdtest::ExePath().substr(qdtest::ExeDir().size());
    const std::string logName = "QDDIAGNOSTIC.TXT";
    // Lengths of the log's path: the last that fits in 260 bytes, one more, and the executable's
    // own path reaching the limit.
    const std::size_t lengths[] = {259, 260, 260 + logName.size() - exeName.size()};
    for (std::size_t logLength : lengths) {
        SCOPED_TRACE(logLength);
        std::string dir = qdtest::FreshDir("lp");
        const std::string result = dir + "result";
        std::size_t want = logLength - logName.size();  // the directory, separator included
        ASSERT_LT(dir.size() + 2, want);
        while (dir.size() < want) {
            std::size_t part = std::min<std::size_t>(100, want - dir.size() - 1);
            dir += std::string(part, 'd') + "/";
            ASSERT_TRUE(qdtest::CreateDir(dir.substr(0, dir.size() - 1)));
        }
        std::string exe = qdtest::PlaceSelf(dir);
        qdtest::ChildOptions options;
        options.stderrPath = result + ".stderr";
        ASSERT_EQ(qdtest::RunRole(exe, "long_path", {result}, options), 0);
        std::string expected = logLength < 260 ? "1 " + dir + logName : "0 (null)";
        EXPECT_EQ(qdtest::ReadFile(result), expected);
        EXPECT_EQ(qdtest::FileExists(dir + "QDDIAGNOSTIC.INI"), logLength < 260);
    }
}
