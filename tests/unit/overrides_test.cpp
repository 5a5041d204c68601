// Settings from the environment: QDDIAGNOSTIC_<KEY> overrides each scalar key of the profile at
// every initialisation and is never written to it; a value that is no number is ignored and said
// once on standard error; a setter wins in memory until the next initialisation. Each case runs
// in a child in a fresh folder, with the variables set in its own environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "formats/log_line.h"
#include "platform/platform.h"
#include "profile/overrides.h"
#include "profile/profile_template.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace qdtest;

namespace {

void SetVariable(const std::string& name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value);
#else
    if (value == nullptr)
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value, 1);
#endif
}

const char kProfileLines[] = "[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=0\nDIAGNOSTIC_MODE=2\n";

std::string KeptLog(int n) {
    return LogPath().substr(0, LogPath().size() - 4) + "." + std::to_string(n) + ".TXT";
}

// The log holds a message before the start, so that a start that keeps or appends shows it.
void LogBeforeTheStart() {
    WriteFile(LogPath(),
              "* Quadrel Diagnostic Log File *\n01/02/26   10:00:00\n\n"
              "01/02/26 10:00:01 ASSERT    1, old.cpp, line 1. MESSAGE: before\n");
}

struct KeyCase {
    const char* variable;
    const char* value;
    bool (*holds)();  // what the initialisation took from the variable
};

const KeyCase kKeyCases[] = {
    {"QDDIAGNOSTIC_ENABLE", "1", [] { return static_cast<bool>(g_bQDDebugEnable); }},
    // The profile's mode 2 is not read at all: the bits come from the variable.
    {"QDDIAGNOSTIC_MODE", "1", [] { return QDDebugGetAssertMode() == MODE_LOG; }},
    {"QDDIAGNOSTIC_UNATTENDED", "1", [] { return St().unattended; }},
    {"QDDIAGNOSTIC_STACK", "2", [] { return qd::LoadStackSetting() == 2; }},
    {"QDDIAGNOSTIC_LOG_KEEP", "3",
     [] { return ReadFile(KeptLog(1)).find("MESSAGE: before") != std::string::npos; }},
    {"QDDIAGNOSTIC_LOG_APPEND", "1",
     [] {
         const std::vector<std::string> lines = Lines(ReadFile(LogPath()));
         return lines.size() > 4 && lines[3].find("MESSAGE: before") != std::string::npos &&
                lines[4] == qd::kLogHeaderTitle;
     }},
};

}  // namespace

// Each key, alone in the environment, against a profile that says otherwise; the profile stays
// byte for byte as it was.
TEST(Overrides, EachKeyOverridesTheProfileAndIsNeverWrittenToIt) {
    QD_IN_CHILD();
    Script script;
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.variable);
        ResetState();
        WriteFile(IniPath(), kProfileLines);
        LogBeforeTheStart();
        SetVariable(c.variable, c.value);
        ASSERT_TRUE(QDDebugInit(false));
        EXPECT_TRUE(c.holds());
        EXPECT_EQ(ReadFile(IniPath()), kProfileLines);
        SetVariable(c.variable, nullptr);
        RemoveFile(KeptLog(1));
    }
}

TEST(Overrides, TheTableNamesEachScalarKeyOnceWithItsVariable) {
    const char* const expected[][2] = {
        {qd::kKeyEnable, "QDDIAGNOSTIC_ENABLE"},
        {qd::kKeyMode, "QDDIAGNOSTIC_MODE"},
        {qd::kKeyUnattended, "QDDIAGNOSTIC_UNATTENDED"},
        {qd::kKeyStack, "QDDIAGNOSTIC_STACK"},
        {qd::kKeyLogKeep, "QDDIAGNOSTIC_LOG_KEEP"},
        {qd::kKeyLogAppend, "QDDIAGNOSTIC_LOG_APPEND"},
        {qd::kKeyCrash, "QDDIAGNOSTIC_CRASH"},
    };
    ASSERT_EQ(qd::kOverridableKeyCount, std::size(expected));
    for (std::size_t i = 0; i < qd::kOverridableKeyCount; ++i) {
        EXPECT_STREQ(qd::kOverridableKeys[i], expected[i][0]);
        char variable[64];
        qd::OverrideVariable(expected[i][0], variable, sizeof variable);
        EXPECT_STREQ(variable, expected[i][1]);
    }
    qd::Override o;
    EXPECT_FALSE(qd::ReadOverride("EXCLUDE_LINE", &o));  // a list is no scalar key
    EXPECT_EQ(o.kind, qd::Override::kNone);
}

// The forms a value may take: a decimal number with a sign and blanks around it; empty is no
// override; anything else is bad.
TEST(Overrides, AValueIsADecimalNumberAsTheProfileWouldHoldIt) {
    QD_IN_CHILD();
    const struct {
        const char* text;
        qd::Override::Kind kind;
        int value;
    } cases[] = {
        {"3", qd::Override::kValue, 3},
        {" 7\t", qd::Override::kValue, 7},
        {"+1", qd::Override::kValue, 1},
        {"-1", qd::Override::kValue, -1},
        {"2147483647", qd::Override::kValue, 2147483647},
        {"-2147483648", qd::Override::kValue, -2147483647 - 1},
        {"", qd::Override::kNone, 0},
        {"  ", qd::Override::kNone, 0},
        {"2147483648", qd::Override::kBad, 0},
        {"0x10", qd::Override::kBad, 0},
        {"1a", qd::Override::kBad, 0},
        {"on", qd::Override::kBad, 0},
        {"1 2", qd::Override::kBad, 0},
        {"-", qd::Override::kBad, 0},
        {"0000000000000000000000000000000000000000000000000000000000000000000001",
         qd::Override::kBad, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        SetVariable("QDDIAGNOSTIC_MODE", c.text);
        qd::Override o;
        ASSERT_TRUE(qd::ReadOverride(qd::kKeyMode, &o));
        EXPECT_EQ(o.kind, c.kind);
        if (c.kind == qd::Override::kValue) {
            EXPECT_EQ(o.value, c.value);
        }
    }
}

// A value that is no number: the profile's value is taken, and the note comes once, however
// many initialisations read the variable again (in mode 0 every report initialises).
QD_ROLE(bad_override) {
    WriteFile(IniPath(),
              "[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=0\nDIAGNOSTIC_MODE=2\n"
              "DIAGNOSTIC_STACK=1\n");
    for (int i = 0; i < 3; ++i)
        if (!QDDebugInit(i == 2)) return 2;
    if (QDDebugGetAssertMode() != MODE_DIALOG || qd::LoadStackSetting() != 1) return 3;
    return 0;
}

TEST(Overrides, ABadValueIsIgnoredAndSaidOnceOnStandardError) {
    QD_IN_CHILD();
    ChildOptions options;
    options.stderrPath = ExeDir() + "err.txt";
    options.env = {"QDDIAGNOSTIC_MODE=log", "QDDIAGNOSTIC_STACK=2x\x1b[2J"};
    EXPECT_EQ(RunRole(ExePath(), "bad_override", {}, options), 0);
    EXPECT_EQ(ReadFile(options.stderrPath),
              "QDDebugApi: QDDIAGNOSTIC_MODE=log is not a number; ignored, DIAGNOSTIC_MODE is "
              "read from the profile\n"
              "QDDebugApi: QDDIAGNOSTIC_STACK=2x?[2J is not a number; ignored, DIAGNOSTIC_STACK "
              "is read from the profile\n");
}

// A setter writes the profile and its value holds in memory, over the environment's, until the
// next initialisation reads the variable again.
TEST(Overrides, ASetterBeatsTheEnvironmentUntilTheNextInitialisation) {
    QD_IN_CHILD();
    Script script;
    SetVariable("QDDIAGNOSTIC_ENABLE", "1");
    SetVariable("QDDIAGNOSTIC_MODE", "1");
    SetVariable("QDDIAGNOSTIC_UNATTENDED", "1");
    WriteFile(IniPath(), "[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_MODE=1\n");
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_TRUE(g_bQDDebugEnable);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);

    QDDebugSetEnable(false);
    EXPECT_FALSE(g_bQDDebugEnable);
    QDDebugSetAssertMode(MODE_DIALOG);  // writes 2 and reads the profile back: the setter's 2
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_DIALOG);
    const std::string ini = ReadFile(IniPath());
    EXPECT_NE(ini.find("DIAGNOSTIC_ENABLE=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DIAGNOSTIC_MODE=2"), std::string::npos) << ini;

    // The next initialisation: the environment again (the mode's bits are added, as ever).
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_TRUE(g_bQDDebugEnable);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG | MODE_DIALOG);
    EXPECT_EQ(ReadFile(IniPath()), ini);
}

// An appended start: the header and, in the same write, the notice that names the process and
// the program, after what the log held; the message before stays.
TEST(Overrides, AnAppendedStartNamesTheProcessAndTheProgram) {
    QD_IN_CHILD();
    Script script;
    SetVariable("QDDIAGNOSTIC_LOG_APPEND", "1");
    WriteFile(IniPath(), kProfileLines);
    LogBeforeTheStart();
    ASSERT_TRUE(QDDebugInit(false));
    ASSERT_TRUE(QDDebugInit(true));
    const std::vector<std::string> lines = Lines(ReadFile(LogPath()));
    ASSERT_EQ(lines.size(), 12u) << ReadFile(LogPath());
    EXPECT_EQ(lines[3], "01/02/26 10:00:01 ASSERT    1, old.cpp, line 1. MESSAGE: before");
    for (std::size_t start : {4u, 8u}) {
        EXPECT_EQ(lines[start], qd::kLogHeaderTitle);
        EXPECT_EQ(lines[start + 2], "");
        qd::LogLineFields f{};
        ASSERT_TRUE(qd::ParseLogLine(lines[start + 3], &f)) << lines[start + 3];
        EXPECT_EQ(f.kind, qd::kNoticeKind);
        EXPECT_EQ(f.path, ".\\qddebug");
        unsigned long pid = 0;
        std::string_view program;
        ASSERT_TRUE(qd::ParseRunText(f.text, &pid, &program));
        EXPECT_EQ(pid, qd::platform::ProcessId());
        EXPECT_EQ(program, ExePath());
    }
}
