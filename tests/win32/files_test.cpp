// The log file operations of the Win32 backend on real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {
void WriteText(pf::FileHandle file, const std::string& text) {
    pf::FileWrite(file, text.data(), text.size());
}
}  // namespace

TEST(Win32Files, TextNewlineIsCrLf) { EXPECT_STREQ(pf::kTextNewline, "\r\n"); }

TEST(Win32Files, TruncateCreatesOrEmptiesAndAppendAddsAtTheEnd) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("QDDIAGNOSTIC.TXT");

    pf::FileHandle file = pf::FileOpenForLog(path.c_str(), false);  // append creates
    ASSERT_NE(file, pf::kNoFile);
    WriteText(file, "one\r\n");
    pf::FileClose(file);

    file = pf::FileOpenForLog(path.c_str(), false);
    ASSERT_NE(file, pf::kNoFile);
    WriteText(file, "two\r\n");
    pf::FileClose(file);
    EXPECT_EQ(qdtest::ReadFile(path), "one\r\ntwo\r\n");

    file = pf::FileOpenForLog(path.c_str(), true);
    ASSERT_NE(file, pf::kNoFile);
    WriteText(file, "head\r\n");
    pf::FileClose(file);
    EXPECT_EQ(qdtest::ReadFile(path), "head\r\n");
}

TEST(Win32Files, AppendLandsAtTheEndWhileAnotherWriterHasItOpen) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("log.txt");
    pf::FileHandle first = pf::FileOpenForLog(path.c_str(), false);
    pf::FileHandle second = pf::FileOpenForLog(path.c_str(), false);  // shared, not refused
    ASSERT_NE(first, pf::kNoFile);
    ASSERT_NE(second, pf::kNoFile);
    WriteText(first, "a1\r\n");
    WriteText(second, "b1\r\n");
    WriteText(first, "a2\r\n");
    pf::FileClose(first);
    pf::FileClose(second);
    EXPECT_EQ(qdtest::ReadFile(path), "a1\r\nb1\r\na2\r\n");
}

TEST(Win32Files, FailureGivesNoFileAndKeepsTheReason) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string missingDir = dir.File("missing\\log.txt");
    for (bool truncate : {true, false}) {
        SetLastError(0);
        EXPECT_EQ(pf::FileOpenForLog(missingDir.c_str(), truncate), pf::kNoFile);
        EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
    }
    // A directory cannot be opened as the log. (A read-only file would be no test here: wine
    // maps the attribute to permission bits, which do not stop a root user.)
    for (bool truncate : {true, false}) {
        SetLastError(0);
        EXPECT_EQ(pf::FileOpenForLog(dir.path().c_str(), truncate), pf::kNoFile);
        EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    }
    // Writing to or closing no file does nothing.
    pf::FileWrite(pf::kNoFile, "x", 1);
    pf::FileClose(pf::kNoFile);
}
