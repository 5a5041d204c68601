/* One program of a test suite as CTest runs it, one process per test case (as add_test and
   gtest_discover_tests make it):
     suite_case NAME FAILS TRACES [critical]
   is the case NAME, which reports FAILS failed assertions with the texts "NAME assertion 1",
   "NAME assertion 2", ... the way a test framework's failure handler hands them to the library,
   TRACES traces, and with "critical" one critical error, and then passes (exit 0): nothing in
   the case itself fails its suite. */
#include <stdio.h>
#include <stdlib.h>

#include "QDDebugApi.h"

static void Fail(const char* name, int n) {
    char text[128];
    snprintf(text, sizeof text, "%s assertion %d", name, n);
    if (g_bQDDebugEnable) QDDebugLine(__FILE__, __LINE__, text, KIND_ASSERT);
}

int main(int argc, char** argv) {
    int i;
    if (argc < 4) return 2;
    if (!QDDebugInit(0)) return 3;
    for (i = 1; i <= atoi(argv[2]); ++i) Fail(argv[1], i);
    for (i = 1; i <= atoi(argv[3]); ++i) QD_TRACE("%s trace %d", argv[1], i);
    if (argc > 4) QD_CRITICAL("critical in a case");
    return 0;
}
