/* Compiled, not linked, by check_comparison_warns.cmake as C and as C++: with QD_MIXED an int
 * against an unsigned, about which the operator itself warns, so each form must warn too;
 * without it, operands of one type and nothing to warn about. */
#include "QDDebugApi.h"

#ifdef QD_MIXED
typedef unsigned Other;
#else
typedef int Other;
#endif

int Probe(int a, Other b);

int Probe(int a, Other b) {
    QD_ASSERT_EQ(a, b);
    QD_ASSERT_NE(a, b);
    QD_ASSERT_LT(a, b);
    QD_ASSERT_LE(a, b);
    QD_ASSERT_GT(a, b);
    QD_ASSERT_GE(a, b);
    return a;
}
