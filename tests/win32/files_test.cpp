// The log file operations of the Win32 backend on real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

bool Start(const std::string& path, const std::string& text) {
    return pf::LogFileStart(path.c_str(), text.data(), text.size());
}

bool Append(const std::string& path, const std::string& text) {
    return pf::LogFileAppend(path.c_str(), text.data(), text.size());
}

// Whether the file can be deleted now, as a user would delete it.
bool Deletable(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace

TEST(Win32Files, TextNewlineIsCrLf) { EXPECT_STREQ(pf::kTextNewline, "\r\n"); }

TEST(Win32Files, StartCreatesOrEmptiesAndAppendAddsAtTheEnd) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("QDDIAGNOSTIC.TXT");

    ASSERT_TRUE(Append(path, "one\r\n"));  // append creates
    ASSERT_TRUE(Append(path, "two\r\n"));
    EXPECT_EQ(qdtest::TempDir::Read(path), "one\r\ntwo\r\n");

    ASSERT_TRUE(Start(path, "head\r\n"));
    EXPECT_EQ(qdtest::TempDir::Read(path), "head\r\n");
    ASSERT_TRUE(Append(path, "three\r\n"));
    EXPECT_EQ(qdtest::TempDir::Read(path), "head\r\nthree\r\n");
}

// The log is opened for each line and shared: another writer holding it open is no obstacle,
// each line lands at the end, and between lines nothing of ours keeps the file open, so a user
// may delete or rename it while the program runs.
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
    EXPECT_EQ(qdtest::TempDir::Read(path), "a1\r\nb1\r\na2\r\n");

    const std::string renamed = dir.File("log.1.txt");
    ASSERT_TRUE(MoveFileA(path.c_str(), renamed.c_str()));
    ASSERT_TRUE(Append(path, "a3\r\n"));
    EXPECT_EQ(qdtest::TempDir::Read(path), "a3\r\n");
    EXPECT_TRUE(Deletable(path));
    EXPECT_TRUE(Deletable(renamed));
}

TEST(Win32Files, FailureGivesFalseAndKeepsTheReason) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string missingDir = dir.File("missing\\log.txt");
    for (bool start : {true, false}) {
        SetLastError(0);
        EXPECT_FALSE(start ? Start(missingDir, "x") : Append(missingDir, "x"));
        EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
    }
    // A directory cannot be opened as the log. (A read-only file would be no test here: wine
    // maps the attribute to permission bits, which do not stop a root user.)
    for (bool start : {true, false}) {
        SetLastError(0);
        EXPECT_FALSE(start ? Start(dir.path(), "x") : Append(dir.path(), "x"));
        EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    }
    // Without a path nothing is opened.
    SetLastError(0);
    EXPECT_FALSE(pf::LogFileAppend(nullptr, "x", 1));
    EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_INVALID_PARAMETER));
}
