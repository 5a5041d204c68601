// The C++ client of the comparison and message forms: the C table's cases as C++ writes them,
// and what only C++ has: std::string and std::string_view, nullptr, scoped enumerations, and
// class types with an operator<< and without one. Each case of the table records the text it
// is to be reported with, then its assertion fails on the next line.
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "QDDebugApi.h"
#include "value_clients.h"

// The matrix compares signed with unsigned on purpose, as the operator does.
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wbool-compare"
#endif

namespace {

int Expect(QdValueCase* cases, int* n, int line, const std::string& text) {
    QdValueCase& c = cases[(*n)++];
    c.line = line;
    std::snprintf(c.text, sizeof c.text, "%s", text.c_str());
    return 0;
}

// The text of the assertion on the next line.
#define EXPECT(text) Expect(cases, &n, __LINE__ + 1, text)

enum Color { kRed, kGreen };
enum class Mode : std::uint8_t { kRead = 3, kWrite };

struct Money {
    long cents;
    bool operator==(const Money& other) const { return cents == other.cents; }
};
std::ostream& operator<<(std::ostream& out, const Money& m) {
    return out << "Money(" << m.cents / 100 << "." << m.cents % 100 << ")";
}

struct Sealed {
    int inside[3];
    bool operator!=(const Sealed&) const { return false; }
};

struct Shouting {
    bool operator<(const Shouting&) const { return false; }
};
std::ostream& operator<<(std::ostream& out, const Shouting&) { return out << "LOUD\nLINE\t!"; }

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

}  // namespace

extern "C" int QdValueCasesCxx(QdValueCase* cases) {
    int n = 0, items = 7, minusOne = -1;
    std::int8_t i8 = INT8_MIN;
    std::uint8_t u8 = UINT8_MAX;
    std::int16_t i16 = INT16_MIN;
    std::uint16_t u16 = 0;
    std::int32_t i32 = INT32_MAX;
    std::uint32_t u32 = 0;
    std::int64_t i64 = INT64_MIN;
    std::uint64_t u64 = UINT64_MAX;
    long l = LONG_MIN;
    double tenth = 0.1, fifth = 0.2, third = 0.3, one = 1.0, nextUp = 1.0 + DBL_EPSILON;
    double sum = tenth + fifth;
    float f = 1.0f + FLT_EPSILON;
    long double ld = 1.0L + LDBL_EPSILON;
    const char* longDouble;
    const int* p = &items;
    const int* none = nullptr;
    char c = 'a';
    const std::string big(5000, 'x');
    const std::string name = "items";
    const char* text = "box";
    const std::string_view view = "vi\"ew";

    EXPECT("i8 == INT8_MAX (-128 vs 127)");
    QD_ASSERT_EQ(i8, INT8_MAX);
    EXPECT("u8 != UINT8_MAX (255 vs 255)");
    QD_ASSERT_NE(u8, UINT8_MAX);
    EXPECT("i16 > 0 (-32768 vs 0)");
    QD_ASSERT_GT(i16, 0);
    EXPECT("u16 > 1 (0 vs 1)");
    QD_ASSERT_GT(u16, 1);
    EXPECT("i32 <= INT32_MIN (2147483647 vs -2147483648)");
    QD_ASSERT_LE(i32, INT32_MIN);
    EXPECT("u32 >= UINT32_MAX (0 vs 4294967295)");
    QD_ASSERT_GE(u32, UINT32_MAX);
    EXPECT("i64 == INT64_MAX (-9223372036854775808 vs 9223372036854775807)");
    QD_ASSERT_EQ(i64, INT64_MAX);
    EXPECT("u64 == 0u (18446744073709551615 vs 0)");
    QD_ASSERT_EQ(u64, 0u);
    EXPECT("l == LONG_MAX (" + std::to_string(LONG_MIN) + " vs " + std::to_string(LONG_MAX) + ")");
    QD_ASSERT_EQ(l, LONG_MAX);
    // The operator converts -1 to unsigned: the assertion fails, as `-1 < 1u` is false.
    EXPECT("minusOne < 1u (-1 vs 1)");
    QD_ASSERT_LT(minusOne, 1u);
    EXPECT("sum == third (0.30000000000000004 vs 0.29999999999999999)");
    QD_ASSERT_EQ(sum, third);
    EXPECT("one == nextUp (1 vs 1.0000000000000002)");
    QD_ASSERT_EQ(one, nextUp);
    EXPECT("f == 1.0f (1.00000012 vs 1)");
    QD_ASSERT_EQ(f, 1.0f);
    longDouble = LDBL_MANT_DIG == 64   ? "ld == 1.0L (1.00000000000000000011 vs 1)"
                 : LDBL_MANT_DIG == 53 ? "ld == 1.0L (1.0000000000000002 vs 1)"
                                       : "ld == 1.0L (a long double of another width)";
    EXPECT(longDouble);
    QD_ASSERT_EQ(ld, 1.0L);
    EXPECT("items > 10: only 7 items in the box");
    QD_ASSERT_MSG(items > 10, "only %d items in the %s", items, "box");
    EXPECT("p == nullptr");
    static_cast<void>((QD_ASSERT(p == nullptr), p));
    EXPECT("false: " + big);
    QD_ASSERT_MSG(false, "%s", big.c_str());
    EXPECT("c == 'b' ('a' vs 'b')");
    QD_ASSERT_EQ(c, 'b');
    EXPECT("c == '\\n' ('a' vs '\\n')");
    QD_ASSERT_EQ(c, '\n');
    EXPECT("true == false (true vs false)");
    QD_ASSERT_EQ(true, false);
    EXPECT("name == text (\"items\" vs \"box\")");
    QD_ASSERT_EQ(name, text);
    EXPECT("name == \"box\" (\"items\" vs \"box\")");
    QD_ASSERT_EQ(name, "box");
    EXPECT("view == name (\"vi\\\"ew\" vs \"items\")");
    QD_ASSERT_EQ(view, name);
    EXPECT("none != nullptr (nullptr vs nullptr)");
    QD_ASSERT_NE(none, nullptr);
    EXPECT("p == none (" + Hex(p) + " vs nullptr)");
    QD_ASSERT_EQ(p, none);
    EXPECT("kRed == kGreen (0 vs 1)");
    QD_ASSERT_EQ(kRed, kGreen);
    EXPECT("Mode::kRead == Mode::kWrite (3 vs 4)");
    QD_ASSERT_EQ(Mode::kRead, Mode::kWrite);
    EXPECT("Money{1250} == Money{99} (Money(12.50) vs Money(0.99))");
    QD_ASSERT_EQ(Money{1250}, Money{99});
    EXPECT("Sealed() != Sealed() (<12-byte object> vs <12-byte object>)");
    QD_ASSERT_NE(Sealed(), Sealed());
    EXPECT("Shouting() < Shouting() (LOUD\\nLINE\\t! vs LOUD\\nLINE\\t!)");
    QD_ASSERT_LT(Shouting(), Shouting());
    EXPECT("big == \"\" (\"" + big);
    QD_ASSERT_EQ(big, "");
    return n;
}

extern "C" const char* QdValueFileCxx(void) { return __FILE__; }

// ---- Evaluations ------------------------------------------------------------------------

namespace {

int evaluations;

int Counted(int value) {
    ++evaluations;
    return value;
}

// A class type counts its copies too: the forms take their operands by reference.
struct Tally {
    int value;
    Tally(int v) : value(v) { ++evaluations; }
    Tally(const Tally& other) : value(other.value) { ++evaluations; }
    bool operator==(const Tally& other) const { return value == other.value; }
};

}  // namespace

extern "C" int QdValueEvaluationsCxx(int* expected, int* failing) {
    evaluations = 0;
    QD_ASSERT_EQ(Counted(1), Counted(1));
    QD_ASSERT_EQ(Counted(1), Counted(2));
    QD_ASSERT_NE(Counted(1), Counted(2));
    QD_ASSERT_NE(Counted(1), Counted(1));
    QD_ASSERT_LT(Counted(1), Counted(2));
    QD_ASSERT_LT(Counted(2), Counted(1));
    QD_ASSERT_LE(Counted(1), Counted(1));
    QD_ASSERT_LE(Counted(2), Counted(1));
    QD_ASSERT_GT(Counted(2), Counted(1));
    QD_ASSERT_GT(Counted(1), Counted(2));
    QD_ASSERT_GE(Counted(1), Counted(1));
    QD_ASSERT_GE(Counted(1), Counted(2));
    QD_ASSERT(Counted(1));
    QD_ASSERT(Counted(0));
    QD_ASSERT_MSG(Counted(1), "%d %d", Counted(1), Counted(2));
    QD_ASSERT_MSG(Counted(0), "%d %d", Counted(1), Counted(2));
    QD_ASSERT_EQ(Tally(1), Tally(1));
    QD_ASSERT_EQ(Tally(1), Tally(2));
    *expected = 12 * 2 + 2 + 1 + 1 + 2 + 2 * 2;
    *failing = 6 + 1 + 1 + 1;
    return evaluations;
}

// ---- The matrix -------------------------------------------------------------------------

namespace {

int mismatches, comparisons;
char* firstWhy;
int whySize;

void Compared(bool reported, bool holds, const char* types, const char* op, int i, int j) {
    ++comparisons;
    if (reported != !holds && mismatches++ == 0)
        std::snprintf(firstWhy, static_cast<std::size_t>(whySize), "%s, values %d and %d: %s %s",
                      types, i, j, op,
                      reported ? "reported though the operator holds" : "did not report");
}

}  // namespace

#define QD_COMPARE_WITH(FORM, op)                                                \
    do {                                                                         \
        const int before = QDDebugGetMessagesCount();                            \
        FORM(a, b);                                                              \
        Compared(QDDebugGetMessagesCount() != before, a op b, names, #op, i, j); \
    } while (0)

// Equality and order on every pair of -1, 0, 1, 2, 2^24 + 1 and one half, each converted to
// the operand's type (an unsigned one wraps -1, a narrow one wraps 2^24 + 1, a float rounds it,
// an integer takes the half as 0). Where floating point is evaluated in a wider format and the
// compiler keeps or drops the extra precision as it spills (g++ on the x87), 2^24 + 1 against a
// float compares one way here and another there, so 3 stands in for it.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
constexpr int kBeyondFloat = 3;
#else
constexpr int kBeyondFloat = 16777217;
#endif
#define QD_PAIR(TA, TB)                                                                        \
    {                                                                                          \
        static const char names[] = #TA " and " #TB;                                           \
        static const int sources[] = {-1, 0, 1, 2, kBeyondFloat};                              \
        for (int i = 0; i < 6; ++i) {                                                          \
            for (int j = 0; j < 6; ++j) {                                                      \
                const TA a = i < 5 ? static_cast<TA>(sources[i])                               \
                                   : static_cast<TA>(static_cast<TA>(1) / static_cast<TA>(2)); \
                const TB b = j < 5 ? static_cast<TB>(sources[j])                               \
                                   : static_cast<TB>(static_cast<TB>(1) / static_cast<TB>(2)); \
                QD_COMPARE_WITH(QD_ASSERT_EQ, ==);                                             \
                QD_COMPARE_WITH(QD_ASSERT_LT, <);                                              \
            }                                                                                  \
        }                                                                                      \
    }

// clang-format off: one type a line
#define QD_TYPES_WITH(X, A)  \
    X(A, signed char)        \
    X(A, unsigned char)      \
    X(A, short)              \
    X(A, unsigned short)     \
    X(A, int)                \
    X(A, unsigned)           \
    X(A, long)               \
    X(A, unsigned long)      \
    X(A, long long)          \
    X(A, unsigned long long) \
    X(A, float)              \
    X(A, double)             \
    X(A, long double)        \
    X(A, char)               \
    X(A, bool)
#define QD_ROWS(X)        \
    X(signed char)        \
    X(unsigned char)      \
    X(short)              \
    X(unsigned short)     \
    X(int)                \
    X(unsigned)           \
    X(long)               \
    X(unsigned long)      \
    X(long long)          \
    X(unsigned long long) \
    X(float)              \
    X(double)             \
    X(long double)        \
    X(char)               \
    X(bool)
// clang-format on
#define QD_ROW(TA) QD_TYPES_WITH(QD_PAIR, TA)

extern "C" int QdValueSemanticsCxx(char* why, int size, int* compared) {
    mismatches = comparisons = 0;
    firstWhy = why;
    whySize = size;
    why[0] = '\0';
    // Every assertion of the matrix reports the line of QD_ROWS: counted, not written.
    QDDebugSetLineEnable(__FILE__, __LINE__ + 1, false);
    QD_ROWS(QD_ROW)
    QDDebugSetLineEnable(__FILE__, __LINE__ - 1, true);
    *compared = comparisons;
    return mismatches;
}
