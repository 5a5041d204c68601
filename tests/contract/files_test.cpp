// The log file operations both backends keep, on real files: start (truncate, or append) or
// append, creating the file; appends land at the end also with another writer of the file; a
// failed open fails the call and leaves the platform's own reason in LastError; the log's size.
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

bool Start(const std::string& path, const std::string& text) {
    return pf::LogFileStart(path.c_str(), text.data(), text.size());
}

bool Append(const std::string& path, const std::string& text) {
    return pf::LogFileAppend(path.c_str(), text.data(), text.size(), 0);
}

bool StartAppending(const std::string& path, const std::string& text) {
    return pf::LogFileStartAppending(path.c_str(), text.data(), text.size());
}

enum class Act { kStart, kAppend, kStartAppending };

bool Do(Act act, const std::string& path, const std::string& text) {
    switch (act) {
        case Act::kStart: return Start(path, text);
        case Act::kAppend: return Append(path, text);
        case Act::kStartAppending: return StartAppending(path, text);
    }
    return false;
}

TEST(LogFileNewline, IsThePlatforms) { EXPECT_STREQ(pf::kTextNewline, Rules().textNewline); }

struct OpenCase {
    const char* what;
    bool exists;  // the file is there before, holding before
    std::string before;
    Act act;
    std::string written;
    std::string after;
};

TEST_F(LogFile, StartOrAppendCreatingTheFileAndWriteEverything) {
    const std::string big(1 << 20, 'x');
    const std::string nl = pf::kTextNewline;
    const OpenCase cases[] = {
        {"append creates", false, "", Act::kAppend, "one" + nl, "one" + nl},
        {"append adds at the end", true, "one\r\n", Act::kAppend, "two" + nl, "one\r\ntwo" + nl},
        {"truncate empties", true, "one\r\ntwo\r\n", Act::kStart, "head" + nl, "head" + nl},
        {"truncate creates", false, "", Act::kStart, "head" + nl, "head" + nl},
        {"one large write lands whole", true, "old contents\n", Act::kStart, big, big},
        {"append after a large file", true, big, Act::kAppend, "line" + nl, big + "line" + nl},
        {"a start that appends creates", false, "", Act::kStartAppending, "head" + nl, "head" + nl},
        {"a start that appends keeps what was there", true, "one\r\n", Act::kStartAppending,
         "head" + nl, "one\r\nhead" + nl},
        {"a start that appends after a large file", true, big, Act::kStartAppending, big,
         big + big},
    };
    const std::string path = Path("QDDIAGNOSTIC.TXT");
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveFile(path);
        if (c.exists) {
            ASSERT_TRUE(qdtest::WriteFile(path, c.before));
        }
        ASSERT_TRUE(Do(c.act, path, c.written));
        EXPECT_TRUE(qdtest::ReadFile(path) == c.after) << "the file is not as expected";
        EXPECT_EQ(pf::LogFileSize(path.c_str()), c.after.size());
    }
}

// Another writer's line between two of ours: each of ours lands at the end of the file.
TEST_F(LogFile, AppendLandsAtTheEndAfterAnotherWritersLine) {
    const std::string path = Path("log.txt");
    ASSERT_TRUE(Append(path, "a1\r\n"));
    ASSERT_TRUE(qdtest::WriteFile(path, qdtest::ReadFile(path) + "b1\r\n"));
    ASSERT_TRUE(Append(path, "a2\r\n"));
    EXPECT_EQ(qdtest::ReadFile(path), "a1\r\nb1\r\na2\r\n");
}

// The reason is the platform's own code, as its own calls would report it, and never 0: the
// library shows it in the report of a log that cannot be opened.
TEST_F(LogFile, FailureGivesFalseAndThePlatformsReason) {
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
        for (Act act : {Act::kStart, Act::kAppend, Act::kStartAppending}) {
            SCOPED_TRACE(std::string(c.what) + ", act " + std::to_string(static_cast<int>(act)));
            Rules().clearLastError();
            EXPECT_FALSE(Do(act, c.path, "x"));
            const unsigned long error = pf::LastError();
            EXPECT_NE(error, 0u);
            EXPECT_EQ(error, c.error);
        }
        // Nothing to measure there: no log.
        EXPECT_EQ(pf::LogFileSize(c.path.c_str()), 0u);
    }
    EXPECT_EQ(pf::LogFileSize(""), 0u);
    EXPECT_EQ(pf::LogFileSize(nullptr), 0u);
}

}  // namespace
