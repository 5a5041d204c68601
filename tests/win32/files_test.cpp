// The log file of the Win32 backend on real files, beyond the contract of both backends
// (tests/contract): the log is opened for each line and shared, so another writer holding it
// open is no obstacle, and between lines nothing of ours keeps it open: a user may rename or
// delete it while the program runs, and a start that keeps the log moves it while a reader holds
// it open, where the reader shares its deletion.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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

// A reader that shares the deletion, as the library's own writers and a follower of the log
// open it, lets the log move: the log is kept and the reader reads on in the kept file. One that
// does not (the runtime's fopen, most editors) refuses the move, and the system's sharing rules
// are the same for every process: the log is emptied as before, and the kept logs already moved
// up stay in order. Wine keeps these rules in its server, the same way.
TEST(Win32Files, AReaderOfTheLogLetsItBeKeptWhereItSharesTheDeletion) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.File("QDDIAGNOSTIC.TXT");
    const std::string kept1 = dir.File("QDDIAGNOSTIC.1.TXT"),
                      kept2 = dir.File("QDDIAGNOSTIC.2.TXT");
    ASSERT_TRUE(qdtest::WriteFile(log, "header\r\nfirst\r\n"));
    HANDLE sharing = OpenReader(log, kShareAllForTest);
    ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(StartKeeping(log, 3));
    EXPECT_EQ(qdtest::ReadFile(kept1), "header\r\nfirst\r\n");
    EXPECT_EQ(qdtest::ReadFile(log), "header\r\n");
    EXPECT_EQ(ReadFrom(sharing), "header\r\nfirst\r\n") << "the reader reads the kept log";
    CloseHandle(sharing);

    ASSERT_TRUE(Append(log, "second\r\n"));
    HANDLE holding = OpenReader(log, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(holding, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(StartKeeping(log, 3));
    CloseHandle(holding);
    EXPECT_EQ(qdtest::ReadFile(log), "header\r\n");
    EXPECT_FALSE(qdtest::FileExists(kept1)) << "moved up, then the log could not follow";
    EXPECT_EQ(qdtest::ReadFile(kept2), "header\r\nfirst\r\n");
}

}  // namespace
