// The log file of the Win32 backend on real files, beyond the contract of both backends
// (tests/contract): the log is opened for each line and shared, so another writer holding it
// open is no obstacle, and between lines nothing of ours keeps it open: a user may rename or
// delete it while the program runs; a start that keeps the log moves it while a reader holds it
// open, where the reader shares its deletion, and where a reader does not, the log keeps its lines
// and nothing moves.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "debug_string_recorder.h"
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

const DWORD kShareAllForTest = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Append(const std::string& path, const std::string& text) {
    return pf::LogFileAppend(path.c_str(), text.data(), text.size(), 0);
}

// Whether the file can be deleted now, as a user would delete it.
bool Deletable(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

TEST(Win32Files, AppendLandsAtTheEndAndLeavesTheFileFree) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("log.txt");
    HANDLE other = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Append(path, "a1\r\n"));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(other, "b1\r\n", 4, &written, nullptr));
    ASSERT_TRUE(Append(path, "a2\r\n"));
    CloseHandle(other);
    EXPECT_EQ(qdtest::ReadFile(path), "a1\r\nb1\r\na2\r\n");

    const std::string renamed = dir.File("log.1.txt");
    ASSERT_TRUE(MoveFileA(path.c_str(), renamed.c_str()));
    ASSERT_TRUE(Append(path, "a3\r\n"));
    EXPECT_EQ(qdtest::ReadFile(path), "a3\r\n");
    EXPECT_TRUE(Deletable(path));
    EXPECT_TRUE(Deletable(renamed));
}

bool StartKeeping(const std::string& path, unsigned keep) {
    return pf::LogFileStartKeeping(path.c_str(), keep, "header\r\n", 8);
}

HANDLE OpenReader(const std::string& path, DWORD share) {
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadFrom(HANDLE file) {
    char buf[256];
    DWORD got = 0;
    if (!ReadFile(file, buf, sizeof buf, &got, nullptr)) return "";
    return std::string(buf, got);
}

// A reader that shares the deletion, as the library's own writers and a follower of the log open
// it, lets the log move: the log is kept and the reader reads on in the kept file.
TEST(Win32Files, AReaderThatSharesTheDeletionLetsTheLogBeKept) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.File("QDDIAGNOSTIC.TXT");
    const std::string kept1 = dir.File("QDDIAGNOSTIC.1.TXT");
    ASSERT_TRUE(qdtest::WriteFile(log, "header\r\nfirst\r\n"));
    HANDLE sharing = OpenReader(log, kShareAllForTest);
    ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(StartKeeping(log, 3));
    EXPECT_EQ(qdtest::ReadFile(kept1), "header\r\nfirst\r\n");
    EXPECT_EQ(qdtest::ReadFile(log), "header\r\n");
    EXPECT_EQ(ReadFrom(sharing), "header\r\nfirst\r\n") << "the reader reads the kept log";
    CloseHandle(sharing);
}

// The texts said on the debugger output that tell of a log that was not kept.
int NotKeptSaid(const qdtest::DebugStringRecorder& said) {
    int told = 0;
    for (const std::string& text : said.texts())
        if (text.find("is not kept") != std::string::npos) ++told;
    return told;
}

// A reader that does not share the deletion (the runtime's fopen, most viewers and tail tools)
// holds its file where it is, and the system's sharing rules are the same for every process.
// Whichever file of the history it holds, the log, a kept log that would move up, or the oldest
// that a keep replaces, nothing moves: the log keeps its lines with the new start's header after
// them, the kept logs stay as they were, and this is said once, however often it happens. Once
// the reader is gone, the next start keeps the log, lines and header, as any other.
TEST(Win32Files, AReaderThatDoesNotShareTheDeletionNeverCostsALine) {
    const std::string header = "header\r\n";
    const char* const held[] = {"QDDIAGNOSTIC.TXT", "QDDIAGNOSTIC.1.TXT", "QDDIAGNOSTIC.2.TXT"};
    qdtest::DebugStringRecorder said;
    for (const char* name : held) {
        SCOPED_TRACE(name);
        qdtest::TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string log = dir.File("QDDIAGNOSTIC.TXT");
        const std::string kept1 = dir.File("QDDIAGNOSTIC.1.TXT"),
                          kept2 = dir.File("QDDIAGNOSTIC.2.TXT");
        ASSERT_TRUE(qdtest::WriteFile(log, header + "run 3\r\n"));
        ASSERT_TRUE(qdtest::WriteFile(kept1, header + "run 2\r\n"));
        ASSERT_TRUE(qdtest::WriteFile(kept2, header + "run 1\r\n"));
        HANDLE reader = OpenReader(dir.File(name), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(StartKeeping(log, 2));
        ASSERT_TRUE(Append(log, "run 4\r\n"));
        ASSERT_TRUE(StartKeeping(log, 2));
        EXPECT_EQ(qdtest::ReadFile(log), header + "run 3\r\n" + header + "run 4\r\n" + header);
        EXPECT_EQ(qdtest::ReadFile(kept1), header + "run 2\r\n");
        EXPECT_EQ(qdtest::ReadFile(kept2), header + "run 1\r\n");
        EXPECT_FALSE(qdtest::FileExists(dir.File("QDDIAGNOSTIC.3.TXT")));
        CloseHandle(reader);

        ASSERT_TRUE(StartKeeping(log, 2));
        EXPECT_EQ(qdtest::ReadFile(log), header);
        EXPECT_EQ(qdtest::ReadFile(kept1), header + "run 3\r\n" + header + "run 4\r\n" + header);
        EXPECT_EQ(qdtest::ReadFile(kept2), header + "run 2\r\n");
    }
    EXPECT_EQ(NotKeptSaid(said), 1);
}

// A reader that does not share the deletion comes and goes, on the log or on a kept log, while
// another process starts the log again and again: whether it came before a start (nothing moves)
// or in the midst of the moves (what was moved moves back, never over another kept log), every
// run's lines are found once, in order, across the kept logs and the log. The history never
// fills, so no kept log goes.
TEST(Win32Files, AReaderThatComesAndGoesDuringStartsNeverCostsALine) {
    constexpr int kStarts = 60;
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.File("QDDIAGNOSTIC.TXT");
    auto kept = [&](int n) { return dir.File("QDDIAGNOSTIC." + std::to_string(n) + ".TXT"); };
    volatile LONG stop = 0;
    std::thread reader([&] {
        for (unsigned round = 0; stop == 0; ++round) {
            HANDLE held = OpenReader(round % 3 == 0 ? log : kept(1 + round % 3),
                                     FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (round % 2 == 0) Sleep(0);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        }
    });
    ASSERT_TRUE(qdtest::WriteFile(log, "header\r\n"));
    for (int run = 1; run <= kStarts; ++run) {
        ASSERT_TRUE(Append(log, "run " + std::to_string(run) + "\r\n"));
        ASSERT_TRUE(StartKeeping(log, 99));
    }
    InterlockedExchange(&stop, 1);
    reader.join();
    std::string runs;
    for (int n = 99; n >= 0; --n) {
        for (const std::string& line : qdtest::Lines(qdtest::ReadFile(n == 0 ? log : kept(n))))
            if (line != "header") runs += line + " ";
    }
    std::string expected;
    for (int run = 1; run <= kStarts; ++run) expected += "run " + std::to_string(run) + " ";
    EXPECT_EQ(runs, expected);
}

}  // namespace
