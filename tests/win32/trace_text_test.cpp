// Trace texts formatted by the runtime's own _vsnprintf, as the platform compiler's clients
// expect: a long double is a double, exponents have three digits, %I64d and %I32d exist. (The
// cut at the buffer's end, which _vsnprintf leaves unterminated, and the failed conversion are
// the contract of both backends: tests/contract.)
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/platform.h"

namespace {

// Not declared as a printf function, so a double goes where the format says %Lf, as the
// platform compiler passes a long double.
std::string Format(const char* format, ...) {
    char buf[128];
    std::va_list args;
    va_start(args, format);
    qd::platform::FormatTraceText(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

TEST(Win32TraceText, TheRuntimesConversions) {
    EXPECT_EQ(Format("%Lf %d %s", 1.5, 7, "tail"), "1.500000 7 tail");
    EXPECT_EQ(Format("%e %g", 1e10, 1e-5), "1.000000e+010 1e-005");
    EXPECT_EQ(Format("%I64d %I32d %%", -5000000000LL, 7), "-5000000000 7 %");
}

}  // namespace
