// Reading profiles, the rules both backends keep: section and key names without regard to
// case, blanks around names and values ignored, quotes removed, ';' lines as comments, the
// first of duplicates, the system's integer parsing, values cut to the buffer, nothing from a
// missing file or section, and malformed files that still read safely.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

class ProfileRead : public qdtest::TempDirTest {
protected:
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
    // ProfileGetString into a buffer of size bytes with a guard byte after it.
    std::string GetString(const char* section, const char* key, std::size_t size = 256,
                          const char* def = "DEF") {
        std::string buf(size + 1, '#');
        const std::size_t n = pf::ProfileGetString(section, key, def, &buf[0], size, ini().c_str());
        EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
        EXPECT_EQ(n, std::strlen(buf.c_str()));
        return buf.substr(0, n);
    }
};

struct ReadCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    const char* text;  // ProfileGetString with default "DEF"
    int number;        // ProfileGetInt with default -99
};

const ReadCase kReadCases[] = {
    {"decimal", "[S]\r\nk=3\r\n", "S", "k", "3", 3},
    {"negative", "[S]\r\nk=-1\r\n", "S", "k", "-1", -1},
    {"not a number", "[S]\r\nk=abc\r\n", "S", "k", "abc", 0},
    {"hexadecimal", "[S]\r\nk=0x10\r\n", "S", "k", "0x10", 16},
    {"leading blanks", "[S]\r\nk=  7\r\n", "S", "k", "7", 7},
    {"digits then letters", "[S]\r\nk=7abc\r\n", "S", "k", "7abc", 7},
    {"leading zero is decimal", "[S]\r\nk=010\r\n", "S", "k", "010", 10},
    {"double quotes", "[S]\r\nk=\"8\"\r\n", "S", "k", "8", 8},
    {"single quotes", "[S]\r\nk=' a b '\r\n", "S", "k", " a b ", 0},
    {"unbalanced quote kept", "[S]\r\nk=\"8\r\n", "S", "k", "\"8", 0},
    {"empty value", "[S]\r\nk=\r\n", "S", "k", "", -99},
    {"empty quotes", "[S]\r\nk=\"\"\r\n", "S", "k", "", -99},
    {"missing key", "[S]\r\nother=1\r\n", "S", "k", "DEF", -99},
    {"missing section", "[T]\r\nk=1\r\n", "S", "k", "DEF", -99},
    {"key without equals", "[S]\r\nk\r\n", "S", "k", "DEF", -99},
    {"names ignore case and blanks", "[ s ]\nK  =  v w  \n", " S", "k ", "v w", 0},
    {"inline semicolon kept", "[S]\nk=a ; b\n", "S", "k", "a ; b", 0},
    {"comment is not a key", "[S]\n;k=1\n", "S", "k", "DEF", -99},
    {"key before any section", "k=1\n[S]\nj=2\n", "S", "k", "DEF", -99},
    {"first duplicate section", "[S]\nk=1\n[T]\n[s]\nk=2\n", "S", "k", "1", 1},
    {"first duplicate key", "[S]\nk=1\nK=2\n", "S", "k", "1", 1},
    {"no trailing newline", "[S]\nk=42", "S", "k", "42", 42},
    {"mixed line ends", "[S]\r\na=1\nk=5\r\nb=2\n", "S", "k", "5", 5},
    {"UTF-8 mark before header", "\xEF\xBB\xBF[S]\r\nk=6\r\n", "S", "k", "6", 6},
    {"NUL ends the line", std::string("[S]\nk=12") + '\0' + "34\nj=1\n", "S", "k", "12", 12},
    {"binary junk around", "\x01\xFF\xFE\x80\n[S]\n\x7F\x02=\x03\nk=9\n\xC3\x28", "S", "k", "9", 9},
    {"header without bracket is no header", "[S]\nk=1\n[T\nk=2\n", "S", "k", "1", 1},
    {"bracket inside header", "[a]b]\nk=3\n", "a]b", "k", "3", 3},
    {"long line", "[S]\nx=" + std::string(100 * 1024, 'y') + "\nk=8\n", "S", "k", "8", 8},
    {"wraps like 32 bits", "[S]\nk=4294967297\n", "S", "k", "4294967297", 1},
    {"section and key in another case", "[diagnostic_options]\r\ndiagnostic_mode=2\r\n",
     "DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", "2", 2},
    {"blanks around key and value", "[S]\r\n  k  =  12,34  \r\n", "S", "k", "12,34", 12},
    {"quoted list", "[S]\r\nk=\"kor,qd25\"\r\n", "S", "k", "kor,qd25", 0},
    {"semicolon inside a value kept", "[S]\r\nk=a;b\r\n", "S", "k", "a;b", 0},
};

TEST_F(ProfileRead, ValuesFollowTheProfileRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qdtest::WriteFile(ini(), c.file));
        EXPECT_EQ(GetString(c.section, c.key), c.text);
        EXPECT_EQ(pf::ProfileGetInt(c.section, c.key, -99, ini().c_str()), c.number);
    }
}

TEST_F(ProfileRead, MissingFileOrAFolderInItsPlaceGivesDefaults) {
    EXPECT_EQ(GetString("S", "k"), "DEF");
    EXPECT_EQ(pf::ProfileGetInt("S", "k", 5, ini().c_str()), 5);
    ASSERT_TRUE(qdtest::CreateDir(ini()));
    EXPECT_EQ(GetString("S", "k"), "DEF");
    EXPECT_EQ(pf::ProfileGetInt("S", "k", 5, ini().c_str()), 5);
}

// A value longer than the buffer is cut to size - 1 characters and terminated.
TEST_F(ProfileRead, LongValueIsCutToTheBufferAndTerminated) {
    ASSERT_TRUE(qdtest::WriteFile(ini(), "[S]\r\nk=" + std::string(1600, 'v') + "\r\n"));
    for (std::size_t size : {1000u, 5u, 2u, 1u}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        EXPECT_EQ(GetString("S", "k", size), std::string(size - 1, 'v'));
    }
    EXPECT_EQ(GetString("S", "missing", 3, "default"), "de");
}

std::string SectionOf(const std::string& file, std::size_t size, std::size_t* n) {
    std::string buf(size + 1, '#');
    *n = pf::ProfileGetSection("S", &buf[0], size, file.c_str());
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    return buf.substr(0, size);
}

TEST_F(ProfileRead, SectionListsItsKeyLines) {
    ASSERT_TRUE(qdtest::WriteFile(
        ini(), "[T]\nz=0\n[s]\r\n;comment\r\n\r\n a = 1 \r\nflag\r\nb=\"2\"\n[U]\ny=1\n"));
    std::size_t n = 0;
    const std::string got = SectionOf(ini(), 64, &n);
    const std::string expected("a=1\0flag\0b=\"2\"\0\0", 16);
    EXPECT_EQ(n, expected.size() - 1);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
}

TEST_F(ProfileRead, SectionCutToSmallBufferEndsWithTwoNuls) {
    ASSERT_TRUE(qdtest::WriteFile(ini(), "[S]\nalpha=1\nbeta=2\n"));
    std::size_t n = 0;
    const std::string got = SectionOf(ini(), 10, &n);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(got, std::string("alpha=1\0\0\0", 10));
}

// Nothing to list gives 0 and an empty list, "\0\0".
TEST_F(ProfileRead, MissingFileOrEmptySectionGivesZeroFromGetSection) {
    const char* files[] = {nullptr,   "",           "[OTHER]\r\nA=1\r\n",
                           "[S]\r\n", "[T]\nk=1\n", "[S]\r\n;only a comment\r\n\r\n[T]\nk=1\n"};
    for (const char* f : files) {
        SCOPED_TRACE(f != nullptr ? f : "(no file)");
        qdtest::RemoveFile(ini());
        if (f != nullptr) {
            ASSERT_TRUE(qdtest::WriteFile(ini(), f));
        }
        std::size_t n = 99;
        const std::string got = SectionOf(ini(), 16, &n);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(got[0], '\0');
        EXPECT_EQ(got[1], '\0');
    }
}

}  // namespace
