// The log file of the Win32 backend on real files, beyond the contract of both backends
// (tests/contract): the log is opened for each line and shared, so another writer holding it
// open is no obstacle, and between lines nothing of ours keeps it open: a user may rename or
// delete it while the program runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

bool Append(const std::string& path, const std::string& text) {
    return pf::LogFileAppend(path.c_str(), text.data(), text.size());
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

}  // namespace
