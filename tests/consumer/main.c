/*
 * A C99 client of the installed library: enables the engine in log mode, reports a failed
 * assertion and a trace, and checks their lines in QDDIAGNOSTIC.TXT beside the executable.
 */
#include <QDDebugApi.h>
#include <stdio.h>

#include "log_check.h"

static int CountItems(void) { return 7; }

int main(void) {
    int items = CountItems();
    int assertLine, assertCount, traceLine, traceCount, ok;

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
    assertCount = QDDebugGetMessagesCount();
    traceLine = __LINE__ + 1;
    QD_TRACE("loaded %d items", items);
    traceCount = QDDebugGetMessagesCount();

    ok = assertCount == 1 && traceCount == 2 &&
         LogHasLine(QDDebugGetLogFileName(), "ASSERT", 1, __FILE__, assertLine, "items > 10") &&
         LogHasLine(QDDebugGetLogFileName(), "TRACE", 2, __FILE__, traceLine, "loaded 7 items");
    /* An enabled profile shows a notice box at the next start: leave it disabled. */
    QDDebugSetEnable(false);
    printf("%s: %s\n", ok ? "ok" : "FAILED", QDDebugGetLogFileName());
    return ok ? 0 : 1;
}
