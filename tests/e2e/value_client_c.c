/* The C clients of the comparison and message forms, compiled twice: as C11 (QD_VALUES_C11,
 * where every kind of operand is written) and as C99 (integers and floating point). Each case
 * of the table records the text it is to be reported with, then its assertion fails on the
 * next line. */
#include <float.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "QDDebugApi.h"
#include "value_clients.h"

/* The matrix compares signed with unsigned on purpose, as the operator does. */
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif

#ifdef QD_VALUES_C11
#define NAMED(name) name##C11
#else
#define NAMED(name) name##C99
#endif

static int Expect(QdValueCase* cases, int* n, int line, const char* text) {
    QdValueCase* c = &cases[(*n)++];
    size_t i = 0;
    c->line = line;
    for (; text[i] != '\0' && i + 1 < sizeof c->text; ++i) c->text[i] = text[i];
    c->text[i] = '\0';
    return 0;
}

/* The text of the assertion on the next line. */
#define EXPECT(text) Expect(cases, &n, __LINE__ + 1, text)

enum Color { kRed, kGreen };

int NAMED(QdValueCases)(QdValueCase* cases) {
    static char big[5000];
    int n = 0, items = 7, minusOne = -1;
    int8_t i8 = INT8_MIN;
    uint8_t u8 = UINT8_MAX;
    int16_t i16 = INT16_MIN;
    uint16_t u16 = 0;
    int32_t i32 = INT32_MAX;
    uint32_t u32 = 0;
    int64_t i64 = INT64_MIN;
    uint64_t u64 = UINT64_MAX;
    long l = LONG_MIN;
    char text[8192];
    double tenth = 0.1, fifth = 0.2, third = 0.3, one = 1.0, nextUp = 1.0 + DBL_EPSILON;
    double sum = tenth + fifth;
    float f = 1.0f + FLT_EPSILON;
    long double ld = 1.0L + LDBL_EPSILON;
    const char* longDouble;
    const int* p = &items;
    char c = 'a';
    memset(big, 'x', sizeof big - 1);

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
    EXPECT("u64 == 0 (18446744073709551615 vs 0)");
    QD_ASSERT_EQ(u64, 0);
    snprintf(text, sizeof text, "l == LONG_MAX (%ld vs %ld)", LONG_MIN, LONG_MAX);
    EXPECT(text);
    QD_ASSERT_EQ(l, LONG_MAX);
    /* The operator converts -1 to unsigned: the assertion fails, as `-1 < 1u` is false. */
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
    EXPECT("p == NULL");
    (void)(QD_ASSERT(p == NULL), p);
    snprintf(text, sizeof text, "0: %s", big);
    EXPECT(text);
    QD_ASSERT_MSG(0, "%s", big);
#ifdef QD_VALUES_C11
    {
        const char quote = '\'';
        _Bool yes = 1, no = 0;
        const char* name = "items";
        const char* other = "box\n";
        const char* none = NULL;
        const void* nothing = NULL;
        const char* empty = "";
        enum Color color = kRed;
        EXPECT("c == quote ('a' vs '\\'')");
        QD_ASSERT_EQ(c, quote);
        EXPECT("yes == no (true vs false)");
        QD_ASSERT_EQ(yes, no);
        EXPECT("name == other (\"items\" vs \"box\\n\")");
        QD_ASSERT_EQ(name, other);
        EXPECT("none != NULL (NULL vs NULL)");
        QD_ASSERT_NE(none, NULL);
        snprintf(text, sizeof text, "p == nothing (0x%llx vs NULL)",
                 (unsigned long long)(uintptr_t)p);
        EXPECT(text);
        QD_ASSERT_EQ(p, nothing);
        EXPECT("color == kGreen (0 vs 1)");
        QD_ASSERT_EQ(color, kGreen);
        snprintf(text, sizeof text, "big == empty (\"%s", big);
        EXPECT(text);
        QD_ASSERT_EQ(big, empty);
    }
#else
    /* A character is an int to C99's forms. */
    EXPECT("c == 'b' (97 vs 98)");
    QD_ASSERT_EQ(c, 'b');
#endif
    return n;
}

const char* NAMED(QdValueFile)(void) { return __FILE__; }

/* ---- Evaluations ------------------------------------------------------------------------ */

static int evaluations;

static int Counted(int value) {
    ++evaluations;
    return value;
}

int NAMED(QdValueEvaluations)(int* expected, int* failing) {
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
    *expected = 12 * 2 + 2 + 1 + 1 + 2;
    *failing = 6 + 1 + 1;
    return evaluations;
}

/* ---- The matrix ------------------------------------------------------------------------- */

static int mismatches, comparisons;
static char* firstWhy;
static int whySize;

static void Compared(int reported, int holds, const char* types, const char* op, int i, int j) {
    ++comparisons;
    if (reported != !holds && mismatches++ == 0)
        snprintf(firstWhy, (size_t)whySize, "%s, values %d and %d: %s %s", types, i, j, op,
                 reported ? "reported though the operator holds" : "did not report");
}

#define QD_COMPARE_WITH(FORM, op)                                                \
    do {                                                                         \
        const int before = QDDebugGetMessagesCount();                            \
        FORM(a, b);                                                              \
        Compared(QDDebugGetMessagesCount() != before, a op b, names, #op, i, j); \
    } while (0)

/* Equality and order on every pair of -1, 0, 1, 2, 2^24 + 1 and one half, each converted to
 * the operand's type (an unsigned one wraps -1, a narrow one wraps 2^24 + 1, a float rounds it,
 * an integer takes the half as 0): the conversions decide both, and the other forms take the
 * same order. */
#define QD_PAIR(TA, TB)                                                    \
    {                                                                      \
        static const char names[] = #TA " and " #TB;                       \
        static const int sources[] = {-1, 0, 1, 2, 16777217};              \
        int i, j;                                                          \
        for (i = 0; i < 6; ++i) {                                          \
            for (j = 0; j < 6; ++j) {                                      \
                const TA a = i < 5 ? (TA)sources[i] : (TA)((TA)1 / (TA)2); \
                const TB b = j < 5 ? (TB)sources[j] : (TB)((TB)1 / (TB)2); \
                QD_COMPARE_WITH(QD_ASSERT_EQ, ==);                         \
                QD_COMPARE_WITH(QD_ASSERT_LT, <);                          \
            }                                                              \
        }                                                                  \
    }

/* clang-format off: one type a line */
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
    X(A, _Bool)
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
    X(_Bool)
/* clang-format on */
#define QD_ROW(TA) QD_TYPES_WITH(QD_PAIR, TA)

int NAMED(QdValueSemantics)(char* why, int size, int* compared) {
    mismatches = comparisons = 0;
    firstWhy = why;
    whySize = size;
    why[0] = '\0';
    /* Every assertion of the matrix reports the line of QD_ROWS: counted, not written. */
    QDDebugSetLineEnable(__FILE__, __LINE__ + 1, false);
    QD_ROWS(QD_ROW)
    QDDebugSetLineEnable(__FILE__, __LINE__ - 1, true);
    *compared = comparisons;
    return mismatches;
}
