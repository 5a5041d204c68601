// The log file operations both backends keep, on real files: truncate or append, creating the
// file; appends of two writers land at the end; a failed open gives no file and leaves the
// platform's own reason in LastError.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "platform/platform.h"
#include "rules.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

using qdcontract::Rules;

class LogFile : public qdtest::TempDirTest {};

void WriteText(pf::FileHandle file, const std::string& text) {
    pf::FileWrite(file, text.data(), text.size());
}

TEST(LogFileNewline, IsThePlatforms) { EXPECT_STREQ(pf::kTextNewline, Rules().textNewline); }

struct OpenCase {
    const char* what;
    bool exists;  // the file is there before, holding before
    std::string before;
    bool truncate;
    std::string written;
    std::string after;
};

TEST_F(LogFile, TruncateOrAppendCreatingTheFileAndWriteEverything) {
    const std::string big(1 << 20, 'x');
    const std::string nl = pf::kTextNewline;
    const OpenCase cases[] = {
        {"append creates", false, "", false, "one" + nl, "one" + nl},
        {"append adds at the end", true, "one\r\n", false, "two" + nl, "one\r\ntwo" + nl},
        {"truncate empties", true, "one\r\ntwo\r\n", true, "head" + nl, "head" + nl},
        {"truncate creates", false, "", true, "head" + nl, "head" + nl},
        {"one large write lands whole", true, "old contents\n", true, big, big},
        {"append after a large file", true, big, false, "line" + nl, big + "line" + nl},
    };
    const std::string path = Path("QDDIAGNOSTIC.TXT");
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveFile(path);
        if (c.exists) {
            ASSERT_TRUE(qdtest::WriteFile(path, c.before));
        }
        pf::FileHandle file = pf::FileOpenForLog(path.c_str(), c.truncate);
        ASSERT_NE(file, pf::kNoFile);
        WriteText(file, c.written);
        pf::FileClose(file);
        EXPECT_TRUE(qdtest::ReadFile(path) == c.after) << "the file is not as expected";
    }
}

TEST_F(LogFile, AppendLandsAtTheEndWhileAnotherWriterHasItOpen) {
    const std::string path = Path("log.txt");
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

// The reason is the platform's own code, as its own calls would report it, and never 0: the
// library shows it in the report of a log that cannot be opened.
TEST_F(LogFile, FailureGivesNoFileAndThePlatformsReason) {
    ASSERT_TRUE(qdtest::CreateDir(Path("QDDIAGNOSTIC.TXT")));
    const struct {
        const char* what;
        std::string path;
        unsigned long error;
    } cases[] = {
        {"a folder that does not exist", Path("missing") + qdtest::kPathSeparator + "log.txt",
         Rules().missingFolderError},
        {"a folder in the file's place", Path("QDDIAGNOSTIC.TXT"), Rules().folderAsFileError},
        {"the temporary folder itself", Dir(), Rules().folderAsFileError},
    };
    for (const auto& c : cases) {
        for (bool truncate : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (truncate ? ", truncating" : ", appending"));
            Rules().clearLastError();
            EXPECT_EQ(pf::FileOpenForLog(c.path.c_str(), truncate), pf::kNoFile);
            const unsigned long error = pf::LastError();
            EXPECT_NE(error, 0u);
            EXPECT_EQ(error, c.error);
        }
    }
    // Writing to or closing no file does nothing.
    pf::FileWrite(pf::kNoFile, "x", 1);
    pf::FileClose(pf::kNoFile);
}

}  // namespace
