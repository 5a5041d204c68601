// Reading profiles: the Windows value rules, and malformed files that must still read safely.
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <cstring>
#include <string>

namespace qd {
namespace platform {
namespace {

using qdtest::TempDirTest;

// Checks how ini-style profiles are read, by writing a small file into the test's temporary folder
// and querying it through the platform calls. A table drives the single-value rules, with each row
// read both as text and as a number, while separate tests cover absent files, cut values and
// whole-section reads. Defaults are chosen to differ from the values stored in the files, so a
// fallback cannot pass for a real read. The fixture's GetString also checks the returned length,
// and SectionOf checks that nothing lands beyond the given size.
class ProfileRead : public TempDirTest {
protected:
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
    std::string GetString(const char* section, const char* key) {
        char buf[256];
        // With no zero byte in the buffer beforehand, the terminator that strlen finds must have
        // been written by the call.
        std::memset(buf, 'X', sizeof buf);
        std::size_t n = ProfileGetString(section, key, "DEF", buf, sizeof buf, ini().c_str());
        EXPECT_EQ(n, std::strlen(buf));
        return buf;
    }
};

struct ReadCase {
    const char* what;
    // A std::string rather than a pointer, because one case has a NUL inside the file and the
    // bytes after it must reach the disk too.
    std::string file;
    const char* section;
    const char* key;
    const char* text;  // ProfileGetString with default "DEF"
    // An empty or absent value gives the default -99, while text that does not start as a number,
    // such as "abc", gives 0.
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
};

TEST_F(ProfileRead, ValuesFollowTheProfileRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        // Each case reuses the same path, so a result kept from the previous file would show up as
        // a mismatch.
        qdtest::WriteFile(ini(), c.file);
        EXPECT_EQ(GetString(c.section, c.key), c.text);
        EXPECT_EQ(ProfileGetInt(c.section, c.key, -99, ini().c_str()), c.number);
    }
}

TEST_F(ProfileRead, MissingFileOrDirectoryGivesDefaults) {
    EXPECT_EQ(GetString("S", "k"), "DEF");
    EXPECT_EQ(ProfileGetInt("S", "k", 5, ini().c_str()), 5);
    // A directory now takes the profile's name, so the path exists but cannot be read as a file;
    // the defaults must still come back.
    ASSERT_EQ(mkdir(ini().c_str(), 0700), 0);
    EXPECT_EQ(GetString("S", "k"), "DEF");
    EXPECT_EQ(ProfileGetInt("S", "k", 5, ini().c_str()), 5);
}

TEST_F(ProfileRead, LongValueIsCutAndTerminated) {
    qdtest::WriteFile(ini(), "[S]\nk=" + std::string(1600, 'v') + "\n");
    char buf[1001];
    // Guard byte just past the 1000 bytes the call is told about: 999 characters plus the
    // terminator fill those exactly.
    buf[1000] = '#';
    EXPECT_EQ(ProfileGetString("S", "k", "", buf, 1000, ini().c_str()), 999u);
    EXPECT_EQ(buf[999], '\0');
    EXPECT_EQ(std::string(buf), std::string(999, 'v'));
    EXPECT_EQ(buf[1000], '#');
}

// Returns all size bytes, NULs included, so that callers can check the terminators; the extra byte
// at the end is a guard against overrun.
std::string SectionOf(const std::string& file, std::size_t size, std::size_t* n) {
    std::string buf(size + 1, '#');
    *n = ProfileGetSection("S", &buf[0], size, file.c_str());
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    return buf.substr(0, size);
}

TEST_F(ProfileRead, SectionListsItsKeyLines) {
    qdtest::WriteFile(ini(),
                      "[T]\nz=0\n[s]\r\n;comment\r\n\r\n a = 1 \r\nflag\r\nb=\"2\"\n[U]\ny=1\n");
    std::size_t n = 0;
    std::string got = SectionOf(ini(), 64, &n);
    // The length is given because the list contains NULs: 4 bytes for a=1, 5 for flag, 6 for b="2"
    // and the closing NUL make 16. The returned count leaves out that last one, so it is 15.
    // Quotes stay here, although ProfileGetString strips them.
    const std::string expected("a=1\0flag\0b=\"2\"\0\0", 16);
    EXPECT_EQ(n, expected.size() - 1);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
}

TEST_F(ProfileRead, SectionCutToSmallBufferEndsWithTwoNuls) {
    qdtest::WriteFile(ini(), "[S]\nalpha=1\nbeta=2\n");
    std::size_t n = 0;
    std::string got = SectionOf(ini(), 10, &n);
    // "alpha=1" and its NUL take 8 of the 10 bytes, and the closing NUL leaves one, too little for
    // any part of beta=2.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(got, std::string("alpha=1\0\0\0", 10));
}

TEST_F(ProfileRead, EmptyOrMissingSectionIsZero) {
    // The null entry has to come first: later entries write the file, and nothing removes it
    // between rounds.
    const char* files[] = {nullptr, "", "[T]\nk=1\n", "[S]\r\n;only a comment\r\n\r\n[T]\nk=1\n"};
    for (const char* f : files) {
        SCOPED_TRACE(f != nullptr ? f : "(no file)");
        if (f != nullptr) qdtest::WriteFile(ini(), f);
        // Starts nonzero so that the 0 expected below must come from the call.
        std::size_t n = 99;
        std::string got = SectionOf(ini(), 16, &n);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(got[0], '\0');
        EXPECT_EQ(got[1], '\0');
    }
}

}  // namespace
}  // namespace platform
}  // namespace qd
