/*
 * A C99 client of the installed library: enables the engine in log mode, reports a failed
 * assertion, a trace, a failed comparison with its values and a failed assertion with its
 * message, and checks their lines in QDDIAGNOSTIC.TXT beside the executable.
 */
#include <QDDebugApi.h>
#include <stdio.h>

#include "log_check.h"

static int CountItems(void) { return 7; }

int main(void) {
    int items = CountItems();
    int assertLine, assertCount, traceLine, traceCount, equalLine, messageLine, ok;

    /* A program calls QDDebugInit at its start: the macros test g_bQDDebugEnable, which is
     * false until the first initialisation has read the profile, so a program that only uses
     * the macros reports nothing. The first initialisation creates QDDIAGNOSTIC.INI beside
     * the executable (engine disabled, log mode) and starts QDDIAGNOSTIC.TXT. The setters
     * write the profile. */
    if (!QDDebugInit(false)) return 1;
    QDDebugSetAssertMode(MODE_LOG); /* DIAGNOSTIC_MODE=1 */
    QDDebugSetEnable(true);         /* DIAGNOSTIC_ENABLE=1 */

    QD_ASSERT(items == 7); /* holds: nothing is reported */
    assertLine = __LINE__ + 1;
    QD_ASSERT(items > 10);
    equalLine = __LINE__ + 1;
    QD_ASSERT_EQ(items, 10); /* the expression and both values */
    messageLine = __LINE__ + 1;
    QD_ASSERT_MSG(items > 10, "only %d items in the box", items);
    assertCount = QDDebugGetMessagesCount();
    traceLine = __LINE__ + 1;
    QD_TRACE("loaded %d items", items);
    traceCount = QDDebugGetMessagesCount();

    ok = assertCount == 3 && traceCount == 4 &&
         LogHasLine(QDDebugGetLogFileName(), "ASSERT", 1, __FILE__, assertLine, "items > 10") &&
         LogHasLine(QDDebugGetLogFileName(), "ASSERT", 2, __FILE__, equalLine,
                    "items == 10 (7 vs 10)") &&
         LogHasLine(QDDebugGetLogFileName(), "ASSERT", 3, __FILE__, messageLine,
                    "items > 10: only 7 items in the box") &&
         LogHasLine(QDDebugGetLogFileName(), "TRACE", 4, __FILE__, traceLine, "loaded 7 items");
    /* An enabled profile shows a notice box at the next start: leave it disabled. */
    QDDebugSetEnable(false);
    printf("%s: %s\n", ok ? "ok" : "FAILED", QDDebugGetLogFileName());
    return ok ? 0 : 1;
}
