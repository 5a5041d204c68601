// Trace texts formatted by the runtime's own _vsnprintf, as the platform compiler's clients
// expect: a long double is a double, exponents have three digits, %I64d and %I32d exist. Also
// the cut at the end of the buffer, which _vsnprintf leaves unterminated, and an empty text for
// a conversion the runtime cannot make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr std::size_t kGuard = 16;

// Formats into the first size bytes of a larger buffer and returns the text up to its terminator;
// *intact turns false when a byte after them was touched. Not declared as a printf function, so a
// double goes where the format says %Lf, as the platform compiler passes a long double.
std::string Format(std::size_t size, bool* intact, const char* format, ...) {
    char buf[64 + kGuard];
    std::memset(buf, 'X', sizeof buf);
    std::va_list args;
    va_start(args, format);
    qd::platform::FormatTraceText(buf, size, format, args);
    va_end(args);
    const std::size_t after = sizeof buf - size;
    *intact = *intact && std::string(buf + size, after) == std::string(after, 'X');
    const char* end = std::find(buf, buf + size, '\0');
    return end == buf + size ? "(not terminated)"
                             : std::string(buf, static_cast<std::size_t>(end - buf));
}

TEST(Win32TraceText, TheRuntimesConversions) {
    bool intact = true;
    EXPECT_EQ(Format(64, &intact, "%Lf %d %s", 1.5, 7, "tail"), "1.500000 7 tail");
    EXPECT_EQ(Format(64, &intact, "%e %g", 1e10, 1e-5), "1.000000e+010 1e-005");
    EXPECT_EQ(Format(64, &intact, "%I64d %I32d %%", -5000000000LL, 7), "-5000000000 7 %");
    EXPECT_TRUE(intact);
}

TEST(Win32TraceText, TextThatDoesNotFitIsCutToTheBufferAndTerminated) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abcdef", "abcdef"},        // room to spare
        {"abcdefg", "abcdefg"},      // exactly size - 1
        {"abcdefgh", "abcdefg"},     // exactly size: _vsnprintf stores no terminator
        {"abcdefghijk", "abcdefg"},  // longer: _vsnprintf returns -1
    };
    for (const Case& c : cases) {
        bool intact = true;
        EXPECT_EQ(Format(8, &intact, "%s", c.text), c.expected) << c.text;
        EXPECT_TRUE(intact) << c.text;
    }
    bool intact = true;
    EXPECT_EQ(Format(1, &intact, "%s", "x"), "");
    EXPECT_TRUE(intact);
}

TEST(Win32TraceText, ConversionTheRuntimeCannotMakeGivesAnEmptyText) {
    // U+4E00 has no form in the ANSI code page (1252 here); _vsnprintf fails with -1 as it
    // does for a text that does not fit.
    bool intact = true;
    EXPECT_EQ(Format(64, &intact, "%ls", L"a\u4e00z"), "");
    EXPECT_TRUE(intact);
}

}  // namespace
