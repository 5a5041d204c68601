// Profile operations of the Win32 backend on real files through the system's profile functions,
// including the byte-exact file a fresh template write produces.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "files.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {
const char kSection[] = "DIAGNOSTIC_OPTIONS";

std::string GetString(const char* key, const std::string& file, std::size_t size = 1000,
                      const char* def = "") {
    char buf[2048];
    std::memset(buf, 'x', sizeof buf);
    const std::size_t length = pf::ProfileGetString(kSection, key, def, buf, size, file.c_str());
    EXPECT_EQ(length, std::strlen(buf)) << key;
    EXPECT_EQ(buf[size], 'x') << "wrote past the buffer";
    return std::string(buf, length);
}
}  // namespace

TEST(Win32Profile, MissingFileOrSectionGivesNothing) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    char buf[999];
    EXPECT_EQ(pf::ProfileGetSection(kSection, buf, sizeof buf, ini.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');

    const char* const noEntries[] = {"", "[OTHER]\r\nA=1\r\n", "[DIAGNOSTIC_OPTIONS]\r\n",
                                     "[DIAGNOSTIC_OPTIONS]\r\n;only a comment\r\n"};
    for (const char* content : noEntries) {
        qdtest::WriteFile(ini, content);
        EXPECT_EQ(pf::ProfileGetSection(kSection, buf, sizeof buf, ini.c_str()), 0u) << content;
    }
}

TEST(Win32Profile, FreshTemplateWriteGivesTheSectionHeaderAndTheTextByteForByte) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    EXPECT_EQ(qdtest::ReadFile(ini),
              std::string("[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate);

    char buf[999];
    const std::size_t length = pf::ProfileGetSection(kSection, buf, sizeof buf, ini.c_str());
    EXPECT_GT(length, 0u);
    EXPECT_EQ(std::string(buf), "DIAGNOSTIC_ENABLE=0");  // comments are not entries
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_ENABLE", 7, ini.c_str()), 0);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 7, ini.c_str()), 1);
    EXPECT_EQ(GetString("EXCLUDE_LINE", ini, 1000, "dflt"), "");
}

TEST(Win32Profile, TemplateWriteReplacesAnEmptySectionAndKeepsOtherSections) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    qdtest::WriteFile(ini, "[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\n");
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    EXPECT_EQ(pf::ProfileGetInt("OTHER", "A", 0, ini.c_str()), 5);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 0, ini.c_str()), 1);
    EXPECT_EQ(qdtest::ReadFile(ini),
              std::string("[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate);
}

TEST(Win32Profile, WriteSectionFailsWhereNoFileCanBeMade) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("missing\\QDDIAGNOSTIC.INI");
    EXPECT_FALSE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    EXPECT_FALSE(pf::ProfileWriteString(kSection, "DIAGNOSTIC_MODE", "2", ini.c_str()));
    EXPECT_FALSE(pf::ProfileWriteSection(kSection, nullptr, ini.c_str()));
}

TEST(Win32Profile, IntegersFollowTheSystemsRules) {
    struct Case {
        const char* line;
        int expected;
    };
    const Case cases[] = {
        {"DIAGNOSTIC_MODE=3", 3},     {"DIAGNOSTIC_MODE=-1", -1},  {"DIAGNOSTIC_MODE=abc", 0},
        {"DIAGNOSTIC_MODE=  7", 7},   {"DIAGNOSTIC_MODE=7abc", 7}, {"DIAGNOSTIC_MODE=010", 10},
        {"DIAGNOSTIC_MODE=\"8\"", 8}, {"diagnostic_mode=2", 2},    {"DIAGNOSTIC_MODE=", 42},
        {"OTHER_KEY=1", 42},
    };
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    for (const Case& c : cases) {
        qdtest::WriteFile(ini, std::string("[diagnostic_options]\r\n") + c.line + "\r\n");
        EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 42, ini.c_str()), c.expected)
            << c.line;
    }
}

TEST(Win32Profile, StringsAreTrimmedUnquotedAndCut) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    const std::string longValue(1600, 'k');
    qdtest::WriteFile(ini,
                      "[DIAGNOSTIC_OPTIONS]\r\n"
                      "  EXCLUDE_LINE  =  12,34  \r\n"
                      "INCLUDE_FILE=\"kor,qd25\"\r\n"
                      "INCLUDE_PATH=a;b\r\n"
                      "INCLUDE_MESSAGE=" +
                          longValue + "\r\n");
    EXPECT_EQ(GetString("EXCLUDE_LINE", ini), "12,34");
    EXPECT_EQ(GetString("include_file", ini), "kor,qd25");
    EXPECT_EQ(GetString("INCLUDE_PATH", ini), "a;b");
    EXPECT_EQ(GetString("INCLUDE_MESSAGE", ini), std::string(999, 'k'));
    EXPECT_EQ(GetString("INCLUDE_MESSAGE", ini, 5), "kkkk");
    EXPECT_EQ(GetString("MISSING", ini, 1000, "dflt"), "dflt");
}

TEST(Win32Profile, WriteStringCreatesTheFileAndRoundTrips) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    ASSERT_TRUE(pf::ProfileWriteString(kSection, "EXCLUDE_LINE", "c:\\src\\view42", ini.c_str()));
    EXPECT_EQ(GetString("EXCLUDE_LINE", ini), "c:\\src\\view42");

    // After the template, setting one key keeps the comments and the other keys.
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    ASSERT_TRUE(pf::ProfileWriteString(kSection, "DIAGNOSTIC_ENABLE", "1", ini.c_str()));
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_ENABLE", 0, ini.c_str()), 1);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 0, ini.c_str()), 1);
    const std::string content = qdtest::ReadFile(ini);
    EXPECT_NE(content.find(";Assert modes\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find(";for example: DIAGNOSTIC_ENABLE=0\r\n"), std::string::npos);
    EXPECT_NE(content.find("\nDIAGNOSTIC_ENABLE=1\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("\nDIAGNOSTIC_ENABLE=0"), std::string::npos) << content;
}

TEST(Win32Profile, SystemProfileGivesTheDefaultForAMissingValue) {
    char buf[520];
    const std::size_t length =
        pf::SystemProfileGetString("QDDebugNoSuchSection", "Debugger", "none", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, length), "none");
    EXPECT_EQ(pf::SystemProfileGetString("AeDebug", "Debugger", "", buf, 0), 0u);
}
