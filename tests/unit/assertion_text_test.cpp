// The text a failed comparison is reported with, made in the client by the public header:
// floating point written from its exact value without the C runtime, held against the
// runtime's own printf over every kind of value; integers and pointers; strings and characters
// quoted so that a value stays on one line; and the cut at 4095 characters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "QDDebugApi.h"

namespace {

using qddebug_detail::qddebug_text;

std::string Double(long double value, int precision) {
    qddebug_text t;
    qddebug_detail::qddebug_text_start(&t, "");
    qddebug_detail::qddebug_text_double(&t, value, precision);
    return t.bytes;
}

std::string LongDouble(long double value) {
    qddebug_text t;
    qddebug_detail::qddebug_text_start(&t, "");
    qddebug_detail::qddebug_text_long_double(&t, value);
    return t.bytes;
}

std::string Printf(long double value, int precision) {
    char text[128];
    std::snprintf(text, sizeof text, "%.*Lg", precision, value);
    return text;
}

template <class T>
T FromBits(std::uint64_t bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(AssertionText, FloatingPointIsPrintfsGOfTheExactValue) {
    // Bit patterns of every exponent, subnormals among them, at max_digits10 and at random
    // precisions: each text is printf's %.*g, which rounds the exact value half to even.
    std::mt19937_64 random(20261225);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const double d = FromBits<double>(random());
        if (std::isnan(d)) continue;
        ASSERT_EQ(Double(d, 17), Printf(d, 17))
            << "bits " << std::hex << FromBits<std::uint64_t>(d);
        const int precision = 1 + static_cast<int>(random() % 20);
        ASSERT_EQ(Double(d, precision), Printf(d, precision)) << "precision " << precision;
        const float f = FromBits<float>(random() & 0xffffffffu);
        if (!std::isnan(f)) {
            ASSERT_EQ(Double(f, 9), Printf(f, 9));
        }
        ++checked;
    }
    EXPECT_GT(checked, 19000);
    // long double over its whole range (a few: the far ends take milliseconds each).
    const int digits = std::numeric_limits<long double>::max_digits10;
    for (int i = 0; i < 200; ++i) {
        long double x =
            std::ldexp(static_cast<long double>(random() >> 11) / 9007199254740992.0L,
                       static_cast<int>(random() % (LDBL_MAX_EXP - LDBL_MIN_EXP + LDBL_MANT_DIG)) +
                           LDBL_MIN_EXP - LDBL_MANT_DIG);
        x += std::ldexp(x, -40);  // bits below a double's
        ASSERT_EQ(LongDouble(x), Printf(x, digits));
    }
}

TEST(AssertionText, FloatingPointEdges) {
    const long double values[] = {
        0.0,
        1.0,
        0.5,
        2.5,
        3.5,
        0.125,
        9.5,
        99.5,
        1e-4,
        1e-5,
        9.9999999999999995e-5,
        123456.0,
        1234567.0,
        1e16,
        1e17,
        1e23,
        0.1,
        0.3,
        DBL_MAX,
        DBL_MIN,
        DBL_TRUE_MIN,
        FLT_MAX,
        FLT_MIN,
        -1.5,
        -DBL_TRUE_MIN,
        1.0 / 3.0,
        2.0 / 3.0,
        4503599627370495.5,
        9007199254740993.0,
    };
    for (const long double v : values) {
        for (int precision = 1; precision <= 21; ++precision) {
            ASSERT_EQ(Double(v, precision), Printf(v, precision))
                << "precision " << precision << " of " << Printf(v, 30);
        }
    }
    EXPECT_EQ(LongDouble(LDBL_MAX),
              Printf(LDBL_MAX, std::numeric_limits<long double>::max_digits10));
    EXPECT_EQ(LongDouble(LDBL_TRUE_MIN),
              Printf(LDBL_TRUE_MIN, std::numeric_limits<long double>::max_digits10));
    // Signs, infinities and NaN as printf spells them where it is not the platform's choice.
    EXPECT_EQ(Double(-0.0, 17), "-0");
    EXPECT_EQ(Double(HUGE_VAL, 17), "inf");
    EXPECT_EQ(Double(-HUGE_VAL, 17), "-inf");
    EXPECT_EQ(Double(std::nan(""), 17), "nan");
    // Two neighbours are told apart at max_digits10.
    EXPECT_EQ(Double(1.0, 17), "1");
    EXPECT_EQ(Double(std::nextafter(1.0, 2.0), 17), "1.0000000000000002");
    EXPECT_EQ(Double(std::nextafter(1.0f, 2.0f), 9), "1.00000012");
}

TEST(AssertionText, IntegersAndPointers) {
    const struct {
        long long value;
        const char* text;
    } signedCases[] = {
        {0, "0"},
        {-1, "-1"},
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
        {65536, "65536"},
        {-10000, "-10000"},
    };
    for (const auto& c : signedCases) {
        qddebug_text t;
        qddebug_detail::qddebug_text_start(&t, "");
        qddebug_detail::qddebug_text_signed(&t, c.value);
        EXPECT_STREQ(t.bytes, c.text);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i) {
        const unsigned long long value = random() >> (random() % 64);
        char decimal[32], hex[32];
        std::snprintf(decimal, sizeof decimal, "%llu", value);
        std::snprintf(hex, sizeof hex, "0x%llx", value);
        qddebug_text t;
        qddebug_detail::qddebug_text_start(&t, "");
        qddebug_detail::qddebug_text_unsigned(&t, value);
        EXPECT_STREQ(t.bytes, decimal);
        qddebug_detail::qddebug_text_start(&t, "");
        qddebug_detail::qddebug_text_hex(&t, value);
        EXPECT_STREQ(t.bytes, hex);
    }
}

TEST(AssertionText, StringsAndCharactersStayOnOneLineInTheirQuotes) {
    const struct {
        const char* value;
        unsigned long long length;
        const char* text;
    } cases[] = {
        {"items", 5, "\"items\""},
        {"", 0, "\"\""},
        {"say \"hi\"\\", 9, "\"say \\\"hi\\\"\\\\\""},
        {"two\nlines\r\tand\x01\x7f", 16, "\"two\\nlines\\r\\tand\\x01\\x7f\""},
        {"nul\0inside", 10, "\"nul\\x00inside\""},
        {"gr\xf6\xdf"
         "e",
         5,
         "\"gr\xf6\xdf"
         "e\""},  // the ANSI code page's letters as they are
        {"it's", 4, "\"it's\""},
    };
    for (const auto& c : cases) {
        qddebug_text t;
        qddebug_detail::qddebug_text_start(&t, "");
        qddebug_detail::qddebug_text_quoted(&t, c.value, c.length, 0);
        EXPECT_STREQ(t.bytes, c.text);
    }
    const struct {
        char value;
        const char* text;
    } chars[] = {{'a', "'a'"}, {'\'', "'\\''"}, {'"', "'\"'"}, {'\n', "'\\n'"}, {'\0', "'\\x00'"}};
    for (const auto& c : chars) {
        qddebug_text t;
        qddebug_detail::qddebug_text_start(&t, "");
        qddebug_detail::qddebug_text_char(&t, c.value);
        EXPECT_STREQ(t.bytes, c.text);
    }
}

TEST(AssertionText, TextIsCutAt4095Characters) {
    // Far more than fits, from the head on: the text stops at 4095 characters and is terminated,
    // and the bytes after the text object are untouched.
    struct {
        qddebug_text t;
        char guard[64];
    } held;
    std::memset(held.guard, 0x5a, sizeof held.guard);
    const std::string head(3000, 'h'), value(10000, 'v');
    qddebug_detail::qddebug_text_start(&held.t, head.c_str());
    qddebug_detail::qddebug_text_add(&held.t, " (");
    qddebug_detail::qddebug_text_quoted(&held.t, value.c_str(), value.size(), 1);
    qddebug_detail::qddebug_text_add(&held.t, " vs ");
    qddebug_detail::qddebug_text_double(&held.t, 0.1, 17);
    EXPECT_EQ(held.t.length, 4095u);
    EXPECT_EQ(std::strlen(held.t.bytes), 4095u);
    EXPECT_EQ(std::string(held.t.bytes), head + " (\"" + std::string(4095 - 3000 - 3, 'v'));
    for (const char g : held.guard) ASSERT_EQ(g, 0x5a);
    // A head longer than the text is cut too.
    const std::string longHead(5000, 'x');
    qddebug_detail::qddebug_text_start(&held.t, longHead.c_str());
    EXPECT_EQ(std::string(held.t.bytes), std::string(4095, 'x'));
}

}  // namespace
