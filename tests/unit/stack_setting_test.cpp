// DIAGNOSTIC_STACK: read at every initialisation like the other keys, absent from the template,
// and which kinds of message it gives a stack.
#include <gtest/gtest.h>

#include <string>

#include "core/message_stack.h"
#include "fixture.h"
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
