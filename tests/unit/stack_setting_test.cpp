// DIAGNOSTIC_STACK: read at every initialisation like the other keys, absent from the template,
// which kinds of message it gives a stack, and a message that is logged and shown carrying it
// into both, with the box's answer carried out as without it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "fixture.h"
#include "formats/log_line.h"
#include "formats/stack_text.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

using namespace qdtest;

TEST(StackSetting, ReadAtEveryInitialisation) {
    QD_IN_CHILD();
    qd::Answer reported;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_STACK=2"});
    ASSERT_TRUE(qd::Initialize(false, &reported));
    EXPECT_EQ(qd::LoadStackSetting(), 2);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_STACK=1"});
    ASSERT_TRUE(qd::Initialize(false, &reported));
    EXPECT_EQ(qd::LoadStackSetting(), 1);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(qd::Initialize(false, &reported));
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
// Every stack that the library describes passes through this wrapper first: the real
// DescribeStack, counted (the linker's --wrap, tests/unit/CMakeLists.txt).
std::atomic<int> g_described{0};
void RealDescribeStack(const qd::platform::CallStack& stack, qd::platform::FrameSink describe, void* context) __asm__(
    "__real__ZN2qd8platform13DescribeStackERKNS0_9CallStackEPFviRKNS_9FrameInfoEPvES7_");
void CountedDescribeStack(const qd::platform::CallStack& stack, qd::platform::FrameSink describe, void* context) __asm__(
    "__wrap__ZN2qd8platform13DescribeStackERKNS0_9CallStackEPFviRKNS_9FrameInfoEPvES7_");
void CountedDescribeStack(const qd::platform::CallStack& stack, qd::platform::FrameSink describe,
                          void* context) {
    ++g_described;
    RealDescribeStack(stack, describe, context);
}

namespace {

bool HasFrameLines(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        qd::FrameFields frame{};
        if (qd::ParseFrameLine(line.data(), line.size(), &frame)) return true;
    }
    return false;
}

}  // namespace

// A message's frames are described once, whatever outputs it reaches (the log, the box shown or
// told, the line logged in a told box's place), and not at all for a message that reaches none
// (excluded, or a box that cannot come while another is up).
TEST(StackSetting, AMessageIsDescribedOnceWhateverItsOutputs) {
    QD_IN_CHILD();
    const struct Row {
        const char* name;
        int mode;
        bool unattended;
        bool excluded;
        bool nested;  // a second message while the box is up, whose own box cannot come
        bool logged, boxed;
    } rows[] = {
        {"log and box", 3, false, false, false, true, true},
        {"log and a told box", 3, true, false, false, true, true},
        {"a told box logged in its place", 2, true, false, false, true, true},
        {"a box", 2, false, false, false, false, true},
        {"a box and a message while it is up", 2, false, false, true, false, true},
        {"log", 1, false, false, false, true, false},
        {"excluded", 3, false, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetState();
        WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=" + std::to_string(r.mode),
                      "DIAGNOSTIC_STACK=1", r.unattended ? "DIAGNOSTIC_UNATTENDED=1" : "",
                      r.excluded ? "EXCLUDE_LINE=a.cpp,5" : ""});
        Script script;
        ASSERT_TRUE(QDDebugInit(true));
        script.boxes.clear();
        script.told.clear();
        if (r.nested) script.WhileShown([] { QDDebugLine("b.cpp", 6, "nested", KIND_ASSERT); });
        g_described = 0;
        QDDebugLine("a.cpp", 5, "cond", KIND_ASSERT);
        EXPECT_EQ(g_described.load(), r.logged || r.boxed ? 1 : 0);
        EXPECT_EQ(HasFrameLines(LogMessages()), r.logged);
        const std::vector<Box>& boxes = r.unattended ? script.told : script.boxes;
        ASSERT_EQ(boxes.size(), r.boxed ? 1u : 0u);
        if (r.boxed) {
            EXPECT_NE(boxes[0].text.find("\n\nCall stack:\n#0 "), std::string::npos)
                << boxes[0].text;
        }
    }
}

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
