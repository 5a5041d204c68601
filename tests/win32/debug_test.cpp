// The debugger break and the debugger output of the Win32 backend, with BreakpointCounter in
// the place of an attached debugger.
#include <gtest/gtest.h>

#include "breakpoint_counter.h"
#include "platform/interactive.h"
#include "platform/platform.h"

namespace pf = qd::platform;

TEST(Win32Debug, DebugBreakTrapsAndResumesUnderADebugger) {
    qdtest::BreakpointCounter debugger;
    ASSERT_TRUE(debugger.installed());
    pf::RealDebugBreak();
    pf::DebugBreak();  // through the interactive table, which defaults to the real one
    EXPECT_EQ(debugger.breakpoints(), 2);
}

TEST(Win32Debug, DebugOutputRaisesNoBreakpointAndReturns) {
    qdtest::BreakpointCounter debugger;
    ASSERT_TRUE(debugger.installed());
    pf::DebugOutput(";Enable/Disable Diagnostic engine\r\n");
    pf::DebugOutput(nullptr);
    EXPECT_EQ(debugger.breakpoints(), 0);
    EXPECT_EQ(debugger.debugStrings(), 2) << "the output goes through the debugger channel";
}
