// Starting the log while keeping its history, the same on both backends, on real files: the kept
// logs' names, the order in which a start moves them up and drops the oldest, what is not worth
// keeping, a folder in a kept log's place, and the bounds: the count, and names that would not
// fit in 260 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

const std::string kHeader = "header\n";

std::string KeptPath(const std::string& log, unsigned n) {
    char buf[qd::kKeptLogPathSize];
    return qd::KeptLogPath(log.c_str(), n, buf, sizeof buf) != 0 ? buf : "";
}

TEST(KeptLogPath, PutsTheNumberBeforeTheExtensionOfTheFileName) {
    const struct {
        const char* log;
        unsigned n;
        const char* kept;
    } cases[] = {
        {"/srv/app/QDDIAGNOSTIC.TXT", 1, "/srv/app/QDDIAGNOSTIC.1.TXT"},
        {"C:\\app\\QDDIAGNOSTIC.TXT", 99, "C:\\app\\QDDIAGNOSTIC.99.TXT"},
        {"QDDIAGNOSTIC.TXT", 7, "QDDIAGNOSTIC.7.TXT"},
        {"/a.d/log", 2, "/a.d/log.2"},          // no extension: the number goes at the end
        {"C:\\a.d\\log", 2, "C:\\a.d\\log.2"},  // a dot of a folder is not the file's
        {"/srv/log.tar.txt", 3, "/srv/log.tar.3.txt"},
        {"/srv/QDDIAGNOSTIC.TXT", 0, ""},  // numbers from 1
        {"/srv/QDDIAGNOSTIC.TXT", 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.log) + " " + std::to_string(c.n));
        EXPECT_EQ(KeptPath(c.log, c.n), c.kept);
    }
    // A name that does not fit is no name, never a cut one.
    char small[12] = "untouched";
    EXPECT_EQ(qd::KeptLogPath("/a/LOG.TXT", 1, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    char exact[13];
    EXPECT_EQ(qd::KeptLogPath("/a/LOG.TXT", 1, exact, sizeof exact), 12u);
    EXPECT_STREQ(exact, "/a/LOG.1.TXT");
    EXPECT_EQ(qd::KeptLogPath(nullptr, 1, exact, sizeof exact), 0u);
    EXPECT_EQ(qd::KeptLogPath("/a/LOG.TXT", 1, nullptr, 20), 0u);
}

class KeptLogs : public qdtest::TempDirTest {
protected:
    std::string log() const { return Path("QDDIAGNOSTIC.TXT"); }
    std::string kept(unsigned n) const { return KeptPath(log(), n); }
    bool Start(unsigned keep, const std::string& path = "") {
        const std::string& p = path.empty() ? log() : path;
        return pf::LogFileStartKeeping(p.c_str(), keep, kHeader.data(), kHeader.size());
    }
    static bool Append(const std::string& path, const std::string& text) {
        return pf::LogFileAppend(path.c_str(), text.data(), text.size(), 0);
    }
    // The log and kept logs 1 to count as they are; "-" for a missing one.
    std::vector<std::string> History(unsigned count) const {
        std::vector<std::string> files{Contents(log())};
        for (unsigned n = 1; n <= count; ++n) files.push_back(Contents(kept(n)));
        return files;
    }
    static std::string Contents(const std::string& path) {
        return qdtest::FileExists(path) ? qdtest::ReadFile(path) : "-";
    }
};

TEST_F(KeptLogs, EveryStartMovesTheHistoryUpAndTheOldestGoes) {
    ASSERT_TRUE(Start(2));
    EXPECT_EQ(History(3), (std::vector<std::string>{kHeader, "-", "-", "-"}));
    const std::string h = kHeader;
    const std::vector<std::vector<std::string>> after = {
        {h, h + "run 1\n", "-", "-"},
        {h, h + "run 2\n", h + "run 1\n", "-"},
        {h, h + "run 3\n", h + "run 2\n", "-"},
        {h, h + "run 4\n", h + "run 3\n", "-"},
    };
    for (std::size_t round = 0; round < after.size(); ++round) {
        SCOPED_TRACE(round + 1);
        ASSERT_TRUE(Append(log(), "run " + std::to_string(round + 1) + "\n"));
        ASSERT_TRUE(Start(2));
        EXPECT_EQ(History(3), after[round]);
    }
    // The fresh log is the log: lines go to it.
    ASSERT_TRUE(Append(log(), "next\n"));
    EXPECT_EQ(qdtest::ReadFile(log()), h + "next\n");
}

// A missing log, or one no longer than a header, holds no message: it is emptied as before and
// takes no kept name, so that starts that logged nothing do not push the history out. Keeping
// nothing is the plain start.
TEST_F(KeptLogs, WhatHoldsNoMessageIsEmptiedNotKept) {
    const struct {
        const char* what;
        bool exists;
        std::string before;
        unsigned keep;
    } cases[] = {
        {"no log", false, "", 3},
        {"an empty log", true, "", 3},
        {"a header alone", true, kHeader, 3},
        {"less than a header", true, "abc", 3},
        {"keeping nothing", true, kHeader + "a message\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveFile(log());
        if (c.exists) {
            ASSERT_TRUE(qdtest::WriteFile(log(), c.before));
        }
        ASSERT_TRUE(Start(c.keep));
        EXPECT_EQ(History(1), (std::vector<std::string>{kHeader, "-"}));
    }
}

// Anything but a regular file at a kept name is nobody's kept log: it stays as it is, and the
// history ends below it, the kept log under it going instead. At kept name 1 nothing can be
// kept: the log is emptied as before.
TEST_F(KeptLogs, AFolderAtAKeptNameEndsTheHistoryBelowIt) {
    ASSERT_TRUE(qdtest::CreateDir(kept(2)));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(qdtest::WriteFile(log(), kHeader + "run " + std::to_string(round) + "\n"));
        ASSERT_TRUE(Start(3));
        EXPECT_EQ(Contents(kept(1)), kHeader + "run " + std::to_string(round) + "\n");
        EXPECT_TRUE(qdtest::DeleteDir(kept(2)) && qdtest::CreateDir(kept(2)))
            << "the folder is still there, and empty";
        EXPECT_EQ(Contents(kept(3)), "-");
    }
    ASSERT_TRUE(qdtest::DeleteDir(kept(2)));
    qdtest::RemoveFile(kept(1));
    ASSERT_TRUE(qdtest::CreateDir(kept(1)));
    ASSERT_TRUE(qdtest::WriteFile(log(), kHeader + "lost\n"));
    ASSERT_TRUE(Start(3));
    EXPECT_EQ(qdtest::ReadFile(log()), kHeader);
    EXPECT_EQ(Contents(kept(2)), "-");
    EXPECT_TRUE(qdtest::DeleteDir(kept(1)));
}

// More than the bound keeps the bound: the one at 99 goes, and no 100 appears.
TEST_F(KeptLogs, AtMostNinetyNineAreKept) {
    for (unsigned n = 1; n <= 99; ++n)
        ASSERT_TRUE(qdtest::WriteFile(kept(n), "old " + std::to_string(n) + "\n"));
    ASSERT_TRUE(qdtest::WriteFile(log(), kHeader + "newest\n"));
    ASSERT_TRUE(Start(1000));
    EXPECT_EQ(Contents(kept(1)), kHeader + "newest\n");
    EXPECT_EQ(Contents(kept(2)), "old 1\n");
    EXPECT_EQ(Contents(kept(99)), "old 98\n");
    EXPECT_EQ(Contents(Path("QDDIAGNOSTIC.100.TXT")), "-");
}

// A folder whose path has exactly folderLength characters, made of nested folders under dir.
std::string FolderOfLength(const std::string& dir, std::size_t folderLength) {
    std::string folder = dir;
    while (folder.size() < folderLength) {
        const std::size_t room = folderLength - folder.size() - 1;  // after the separator
        // Each level at most 100 characters, and never a last level of 0.
        std::size_t part = room > 100 ? (room - 100 < 2 ? 50 : 100) : room;
        folder += qdtest::kPathSeparator + std::string(part, 'd');
        if (!qdtest::CreateDir(folder)) return "";
    }
    return folder;
}

// The kept logs' paths stay within 260 bytes: a log of 257 characters has kept logs 1 to 9
// (259 characters), none from 10 on; one of 258 keeps none and is emptied as before.
TEST_F(KeptLogs, KeptNamesThatWouldNotFitIn260BytesAreNeverMade) {
    const std::string name = "QDDIAGNOSTIC.TXT";
    for (std::size_t logLength : {257u, 258u}) {
        SCOPED_TRACE(logLength);
        const std::string base = Dir() + qdtest::kPathSeparator + std::to_string(logLength);
        ASSERT_TRUE(qdtest::CreateDir(base));
        const std::string folder = FolderOfLength(base, logLength - name.size() - 1);
        ASSERT_FALSE(folder.empty());
        const std::string path = folder + qdtest::kPathSeparator + name;
        ASSERT_EQ(path.size(), logLength);
        for (int round = 1; round <= 11; ++round) {
            ASSERT_TRUE(qdtest::WriteFile(path, kHeader + "run " + std::to_string(round) + "\n"));
            ASSERT_TRUE(Start(12, path));
        }
        EXPECT_EQ(qdtest::ReadFile(path), kHeader);
        const std::string stem = folder + qdtest::kPathSeparator + "QDDIAGNOSTIC.";
        if (logLength == 257) {
            EXPECT_EQ(Contents(stem + "1.TXT"), kHeader + "run 11\n");
            EXPECT_EQ(Contents(stem + "9.TXT"), kHeader + "run 3\n");
        } else {
            EXPECT_EQ(Contents(stem + "1.TXT"), "-");
        }
        EXPECT_EQ(KeptPath(path, 10), "");
    }
}

}  // namespace
