/* A C99 client of the library, compiled with -std=c99 -Wall -Wextra -pedantic. */
#include "QDDebugApi.h"
#include "clients.h"

int QdC99Client(int value, int* last) {
    const int first = __LINE__ + 1;
    QD_ASSERT(value > 0);
    QD_ASSERT_EQ(value, 7);
    QD_ASSERT_LT(1.5, value + 0.25);
    QD_ASSERT_MSG(value > 0, "value is %d", value);
    QD_CRITICAL("c99 critical");
    QD_TRACE("c99 trace %d", value);
    *last = __LINE__ + 1;
    QD_TRACE("c99 plain");
    return first;
}

const char* QdC99ClientFile(void) { return __FILE__; }
