// The just-in-time debugger query of the Win32 backend against the real registry key.
// Machine-wide state: these tests hold the ctest resource lock "aedebug".
#include <gtest/gtest.h>

#include "aedebug_key.h"
#include "platform/platform.h"

namespace pf = qd::platform;

TEST(Win32JitDebugger, RegisteredExactlyWhileTheAeDebugKeyExists) {
    {
        qdtest::AeDebugKeyScope absent(false);
        EXPECT_FALSE(pf::JitDebuggerRegistered());
        ASSERT_TRUE(qdtest::AeDebugKeyScope::Set(true));  // an empty key is enough
        EXPECT_TRUE(pf::JitDebuggerRegistered());
        ASSERT_TRUE(qdtest::AeDebugKeyScope::Set(false));
        EXPECT_FALSE(pf::JitDebuggerRegistered());
    }
    {
        qdtest::AeDebugKeyScope present(true);
        EXPECT_TRUE(pf::JitDebuggerRegistered());
    }
}
