// Trace texts formatted by the C library's own printf family. (The cut at the buffer's end and
// the failed conversion are the contract of both backends: tests/contract.)
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/platform.h"

namespace {

// Not declared as a printf function, so the call passes its arguments as written.
std::string Format(const char* format, ...) {
    char buf[128];
    std::va_list args;
    va_start(args, format);
    qd::platform::FormatTraceText(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

TEST(TraceText, TheCLibrarysConversions) {
    EXPECT_EQ(Format("%Lf %d %s", 1.5L, 7, "tail"), "1.500000 7 tail");
    EXPECT_EQ(Format("%e %g", 1e10, 1e-5), "1.000000e+10 1e-05");
    EXPECT_EQ(Format("%lld %%", -5000000000LL), "-5000000000 %");
}

}  // namespace
