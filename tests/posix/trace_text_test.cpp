// Trace texts formatted by the C library's own printf family: its conversions, the cut at the
// end of the buffer, and an empty text for a conversion it cannot make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr std::size_t kGuard = 16;

// Formats into the first size bytes of a larger buffer and returns the text up to its terminator;
// *intact turns false when a byte after them was touched. Not declared as a printf function, so
// the call passes its arguments as written, as a client of another compiler might.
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

TEST(TraceText, TheCLibrarysConversions) {
    bool intact = true;
    EXPECT_EQ(Format(64, &intact, "%Lf %d %s", 1.5L, 7, "tail"), "1.500000 7 tail");
    EXPECT_EQ(Format(64, &intact, "%e %g", 1e10, 1e-5), "1.000000e+10 1e-05");
    EXPECT_EQ(Format(64, &intact, "%lld %%", -5000000000LL), "-5000000000 %");
    EXPECT_TRUE(intact);
}

TEST(TraceText, TextThatDoesNotFitIsCutToTheBuffer) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abcdef", "abcdef"},        // room to spare
        {"abcdefg", "abcdefg"},      // exactly size - 1
        {"abcdefgh", "abcdefg"},     // exactly size
        {"abcdefghijk", "abcdefg"},  // longer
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

TEST(TraceText, ConversionTheLibraryCannotMakeGivesAnEmptyText) {
    // U+4E00 has no multibyte form in the C locale.
    bool intact = true;
    EXPECT_EQ(Format(64, &intact, "%ls", L"a\u4e00z"), "");
    EXPECT_TRUE(intact);
}

}  // namespace
