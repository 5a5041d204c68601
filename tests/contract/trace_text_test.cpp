// Trace texts: whatever the runtime's printf family makes of a format, the text is cut to the
// buffer and terminated there, nothing after the buffer is touched, and a conversion the
// runtime cannot make gives an empty text. (The conversions themselves are the runtime's own,
// and differ: tests/posix and tests/win32 check them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr std::size_t kGuard = 16;

// Formats into the first size bytes of a larger buffer and returns the text up to its
// terminator; *intact turns false when a byte after them was touched.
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

TEST(TraceText, TextThatDoesNotFitIsCutToTheBufferAndTerminated) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abcdef", "abcdef"},        // room to spare
        {"abcdefg", "abcdefg"},      // exactly size - 1
        {"abcdefgh", "abcdefg"},     // exactly size: msvcrt's _vsnprintf stores no terminator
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

TEST(TraceText, ConversionTheRuntimeCannotMakeGivesAnEmptyText) {
    // U+4E00 has no form in the C locale nor in the ANSI code page (1252 under wine); msvcrt's
    // _vsnprintf fails with -1 as it does for a text that does not fit.
    bool intact = true;
    EXPECT_EQ(Format(64, &intact, "%ls", L"a\u4e00z"), "");
    EXPECT_TRUE(intact);
}

}  // namespace
