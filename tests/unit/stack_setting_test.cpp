// DIAGNOSTIC_STACK: read at every initialisation like the other keys, absent from the template,
// which kinds of message it gives a stack, and a message that is logged and shown carrying it
// into both, with the box's answer carried out as without it.
#include <gtest/gtest.h>

#include <string>

#include "core/message_stack.h"
#include "fixture.h"
#include "formats/log_line.h"
#include "formats/stack_text.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

using namespace qdtest;

TEST(StackSetting, ReadAtEveryInitialisation) {
    QD_IN_CHILD();
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_STACK=2"});
    ASSERT_TRUE(qd::Initialize(false));
    EXPECT_EQ(qd::LoadStackSetting(), 2);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_STACK=1"});
    ASSERT_TRUE(qd::Initialize(false));
    EXPECT_EQ(qd::LoadStackSetting(), 1);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(qd::Initialize(false));
    EXPECT_EQ(qd::LoadStackSetting(), 0);
}

TEST(StackSetting, NotInTheTemplate) {
    EXPECT_EQ(std::string(qd::kProfileTemplate).find(qd::kKeyStack), std::string::npos);
}

TEST(StackSetting, KindsThatCarryAStack) {
    QD_IN_CHILD();
    struct Case {
        int setting;
        bool critical, assertion, other, trace;
    };
    const Case cases[] = {{-1, false, false, false, false},
                          {0, false, false, false, false},
                          {1, true, true, true, false},
                          {2, true, true, true, true},
                          {7, true, true, true, true}};
    for (const Case& c : cases) {
        qd::StoreStackSetting(c.setting);
        EXPECT_EQ(qd::StackWanted(KIND_CRITICAL), c.critical) << c.setting;
        EXPECT_EQ(qd::StackWanted(KIND_ASSERT), c.assertion) << c.setting;
        EXPECT_EQ(qd::StackWanted(12), c.other) << c.setting;
        EXPECT_EQ(qd::StackWanted(KIND_TRACE), c.trace) << c.setting;
    }
}

#ifndef _WIN32
// Mode 3 (log and box): the message line is followed by its frame lines, the box's text by its
// first frames, and an Abort then Yes still turns log mode on and writes it to the profile.
// POSIX only: the library's code is linked into this program, so that its frames are left out
// as the library's own, and only the C library's start is left; on Win32 the walk by frame
// pointers ends before that, in this program (the stack tests show the box's frames there).
TEST(StackSetting, ALoggedAndShownAssertionCarriesItsStackAndTheAnswerIsCarriedOut) {
    QD_IN_CHILD();
    namespace p = qd::platform;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=3", "DIAGNOSTIC_STACK=1"});
    Script script;
    ASSERT_TRUE(QDDebugInit(false));
    script.boxes.clear();
    script.Answer({p::kIdAbort, p::kIdYes});
    QDDebugLine("a.cpp", 5, "cond", KIND_ASSERT);

    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    qd::LogLineFields message{};
    EXPECT_TRUE(qd::ParseLogLine(log[0], &message)) << log[0];
    for (std::size_t i = 1; i < log.size(); ++i) {
        qd::FrameFields frame{};
        EXPECT_TRUE(qd::ParseFrameLine(log[i].data(), log[i].size(), &frame)) << log[i];
        EXPECT_EQ(frame.index, static_cast<int>(i - 1));
    }
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_NE(
        script.boxes[0].text.find("(Press Retry to debug the application)\n\nCall stack:\n#0 "),
        std::string::npos)
        << script.boxes[0].text;
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);
    EXPECT_EQ(p::ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", 0, IniPath().c_str()),
              MODE_LOG);
}

// Unattended, in dialog mode: the box is told with its frames, and the message logged in its
// place carries its frame lines as a logged one does, both critical errors and assertions.
TEST(StackSetting, AnUnattendedDialogTellsAndLogsTheStack) {
    QD_IN_CHILD();
    for (const int kind : {KIND_ASSERT, KIND_CRITICAL}) {
        SCOPED_TRACE(kind);
        ResetState();
        WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "DIAGNOSTIC_STACK=1",
                      "DIAGNOSTIC_UNATTENDED=1"});
        Script script;
        ASSERT_TRUE(QDDebugInit(true));
        script.told.clear();
        QDDebugLine("a.cpp", 5, "cond", kind);

        ASSERT_EQ(script.told.size(), 1u);
        EXPECT_NE(script.told[0].text.find("\n\nCall stack:\n#0 "), std::string::npos)
            << script.told[0].text;
        std::vector<std::string> log = LogMessages();
        while (!log.empty() && log[0].find(" NOTICE ") != std::string::npos) log.erase(log.begin());
        ASSERT_GE(log.size(), 2u);
        qd::LogLineFields message{};
        ASSERT_TRUE(qd::ParseLogLine(log[0], &message)) << log[0];
        EXPECT_EQ(message.kind, kind);
        for (std::size_t i = 1; i < log.size(); ++i) {
            qd::FrameFields frame{};
            EXPECT_TRUE(qd::ParseFrameLine(log[i].data(), log[i].size(), &frame)) << log[i];
        }
    }
}
#endif
