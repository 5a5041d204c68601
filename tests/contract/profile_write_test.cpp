// Writing profiles, the rules both backends keep: the file and the section are created when
// written, the first of duplicates is the one replaced, the lines a write does not touch are
// kept, and a write fails where no file can be made.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "platform/platform.h"
#include "rules.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

using qdcontract::Rules;

class ProfileWrite : public qdtest::TempDirTest {
protected:
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
};

const char kSectionText[] =
    ";Enable/Disable Diagnostic engine\r\n"
    "DIAGNOSTIC_ENABLE=0\r\n"
    "\r\n"
    ";Assert modes\r\n"
    "DIAGNOSTIC_MODE=1\r\n"
    "\r\n";

// The text as this platform's rewrite leaves it, for a text whose lines are in the canonical
// form: without its blank lines where the rewrite works from a parsed copy.
std::string AsRewritten(const std::string& text) {
    if (!Rules().rewritesFromParsedCopy) return text;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line != "\n" && line != "\r\n") out += line;
        start = end;
    }
    return out;
}

// A fresh write of a section is its header and the text exactly, comments and blank lines
// included: the library writes its profile template this way.
TEST_F(ProfileWrite, FreshSectionIsHeaderThenTextExactly) {
    ASSERT_TRUE(pf::ProfileWriteSection("DIAGNOSTIC_OPTIONS", kSectionText, ini().c_str()));
    EXPECT_EQ(qdtest::ReadFile(ini()), std::string("[DIAGNOSTIC_OPTIONS]\r\n") + kSectionText);
    EXPECT_EQ(pf::ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", 0, ini().c_str()), 1);
    char buf[64];
    const std::size_t n =
        pf::ProfileGetSection("DIAGNOSTIC_OPTIONS", buf, sizeof buf, ini().c_str());
    const std::string entries("DIAGNOSTIC_ENABLE=0\0DIAGNOSTIC_MODE=1\0", 38);
    EXPECT_EQ(n, entries.size());
    EXPECT_EQ(std::string(buf, n), entries) << "comments are not entries";
}

struct KeyCase {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* after;  // as the POSIX backend leaves it; AsRewritten gives the platform's
};

const KeyCase kKeyCases[] = {
    {"missing file created", nullptr, "S", "K", "[S]\r\nK=v\r\n"},
    {"new section at the end", "[T]\r\nx=1\r\n", "S", "K", "[T]\r\nx=1\r\n[S]\r\nK=v\r\n"},
    {"line replaced in place", "; c\r\n[S]\r\nK=old\r\nB=2\r\n[T]\r\nK=9\r\n", "s", "K",
     "; c\r\n[S]\r\nK=v\r\nB=2\r\n[T]\r\nK=9\r\n"},
    {"appended after the last line of the section", "[S]\r\nA=1\r\n;note\r\n\r\n[T]\r\nK=9\r\n",
     "S", "K", "[S]\r\nA=1\r\n;note\r\nK=v\r\n\r\n[T]\r\nK=9\r\n"},
    {"first of duplicate keys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "[S]\r\nk=v\r\nk=2\r\n"},
};

TEST_F(ProfileWrite, StringKeepsEveryOtherLine) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        qdtest::RemoveFile(ini());
        if (c.before != nullptr) {
            ASSERT_TRUE(qdtest::WriteFile(ini(), c.before));
        }
        ASSERT_TRUE(pf::ProfileWriteString(c.section, c.key, "v", ini().c_str()));
        EXPECT_EQ(qdtest::ReadFile(ini()), AsRewritten(c.after));
    }
}

struct SectionCase {
    const char* what;
    const char* before;
    const char* text;
    const char* after;            // as the POSIX backend leaves it; AsRewritten gives the other
    const char* parsedCopyAfter;  // where it differs more for a rewrite from a parsed copy
};

const SectionCase kSectionCases[] = {
    {"body replaced, other sections kept",
     "; head\r\n[A]\r\nx=1\r\n\r\n"
     "[diagnostic_options]\r\nold=1\r\n;old comment\r\n\r\n"
     "[B]\r\ny=2\r\n",
     "new=2\r\n",
     "; head\r\n[A]\r\nx=1\r\n\r\n"
     "[diagnostic_options]\r\nnew=2\r\n"
     "[B]\r\ny=2\r\n",
     nullptr},
    // A rewrite from a parsed copy clears the later repeat of the section as well.
    {"only the first duplicate is replaced",
     "[DIAGNOSTIC_OPTIONS]\r\na=1\r\n[DIAGNOSTIC_OPTIONS]\r\nb=2\r\n", "c=3\r\n",
     "[DIAGNOSTIC_OPTIONS]\r\nc=3\r\n[DIAGNOSTIC_OPTIONS]\r\nb=2\r\n",
     "[DIAGNOSTIC_OPTIONS]\r\nc=3\r\n[DIAGNOSTIC_OPTIONS]\r\n"},
    {"empty section replaced", "[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\n", "k=v\r\n",
     "[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n", nullptr},
};

TEST_F(ProfileWrite, SectionReplacesOnlyItsBody) {
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qdtest::WriteFile(ini(), c.before));
        ASSERT_TRUE(pf::ProfileWriteSection("DIAGNOSTIC_OPTIONS", c.text, ini().c_str()));
        const bool differs = Rules().rewritesFromParsedCopy && c.parsedCopyAfter != nullptr;
        EXPECT_EQ(qdtest::ReadFile(ini()), differs ? c.parsedCopyAfter : AsRewritten(c.after));
    }
}

TEST_F(ProfileWrite, StringCreatesTheFileAndRoundTrips) {
    const char kSection[] = "DIAGNOSTIC_OPTIONS";
    ASSERT_TRUE(pf::ProfileWriteString(kSection, "EXCLUDE_LINE", "c:\\src\\view42", ini().c_str()));
    char buf[64];
    const std::size_t n =
        pf::ProfileGetString(kSection, "EXCLUDE_LINE", "", buf, sizeof buf, ini().c_str());
    EXPECT_EQ(std::string(buf, n), "c:\\src\\view42");

    // After a section with comments, setting one key keeps the comments and the other keys.
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, kSectionText, ini().c_str()));
    ASSERT_TRUE(pf::ProfileWriteString(kSection, "DIAGNOSTIC_ENABLE", "1", ini().c_str()));
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_ENABLE", 0, ini().c_str()), 1);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 0, ini().c_str()), 1);
    const std::string content = qdtest::ReadFile(ini());
    EXPECT_NE(content.find(";Assert modes\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find(";Enable/Disable Diagnostic engine\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("\nDIAGNOSTIC_ENABLE=1\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("\nDIAGNOSTIC_ENABLE=0"), std::string::npos) << content;
}

TEST_F(ProfileWrite, FailsWhereNoFileCanBeMade) {
    ASSERT_TRUE(qdtest::CreateDir(ini()));
    const std::string paths[] = {
        Path("missing") + qdtest::kPathSeparator + "QDDIAGNOSTIC.INI",  // no such folder
        ini(),                                                          // a folder in its place
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(pf::ProfileWriteSection("S", "k=1\r\n", path.c_str()));
        EXPECT_FALSE(pf::ProfileWriteString("S", "k", "1", path.c_str()));
        EXPECT_FALSE(pf::ProfileWriteSection("S", nullptr, path.c_str()));
    }
    EXPECT_FALSE(qdtest::FileExists(paths[0]));
}

}  // namespace
