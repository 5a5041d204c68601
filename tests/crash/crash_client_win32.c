/*
 * A mingw client that crashes, for the crash capture's tests under wine: it initialises the
 * library (whose profile the test wrote beside it), prints the function its record's innermost
 * client frame must lie in and the module's base, and then fails as its argument says:
 *   access-violation   a write through a null pointer
 *   stack-overflow     an endless recursion on the main thread
 *   thread-overflow    the same on a thread that reported first
 *   abort              abort(), of the C runtime the library shares
 *   filter-after       a write through a null pointer, with an unhandled-exception filter of the
 *                      client's installed after the library's first initialisation: it says so
 *                      on standard error and passes the exception on to the filter it replaced
 * Built with frame pointers, as a client whose crashes are to show their frames must be.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "QDDebugApi.h"

#define NOINLINE __attribute__((noinline))

static volatile int g_sink;
static int* volatile g_null;
static volatile int g_zero;

NOINLINE static void CrashByNullWrite(void) { *g_null = 1; }

NOINLINE static int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = (char)depth;
    /* g_zero stays 0: the recursion ends with the stack. */
    return g_zero == 0 ? Recurse(depth + 1) + frame[0] : depth;
}

NOINLINE static void CrashByStackOverflow(void) { g_sink = Recurse(0); }

static DWORD WINAPI OverflowingThread(void* unused) {
    (void)unused;
    g_sink = QDDebugGetMessagesCount(); /* a thread the library sees */
    CrashByStackOverflow();
    return 0;
}

NOINLINE static void CrashInThread(void) {
    HANDLE thread = CreateThread(NULL, 0, &OverflowingThread, NULL, 0, NULL);
    if (thread == NULL) exit(5);
    WaitForSingleObject(thread, INFINITE);
}

NOINLINE static void CrashByAbort(void) { abort(); }

static LPTOP_LEVEL_EXCEPTION_FILTER g_previous;

static LONG WINAPI FilterThatChains(EXCEPTION_POINTERS* exception) {
    fputs("client filter ran\n", stderr);
    fflush(stderr);
    return g_previous != NULL ? g_previous(exception) : EXCEPTION_CONTINUE_SEARCH;
}

struct Way {
    const char* name;
    void (*fail)(void);
    void* innermost;
};

static const struct Way kWays[] = {
    {"access-violation", &CrashByNullWrite, (void*)&CrashByNullWrite},
    {"stack-overflow", &CrashByStackOverflow, (void*)&Recurse},
    {"thread-overflow", &CrashInThread, (void*)&Recurse},
    {"abort", &CrashByAbort, (void*)&CrashByAbort},
    {"filter-after", &CrashByNullWrite, (void*)&CrashByNullWrite},
};

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "access-violation";
    const struct Way* way = NULL;
    for (size_t i = 0; i < sizeof kWays / sizeof kWays[0]; ++i)
        if (strcmp(kWays[i].name, name) == 0) way = &kWays[i];
    if (way == NULL) return 3;
    if (!QDDebugInit(0)) return 2;
    if (strcmp(name, "filter-after") == 0)
        g_previous = SetUnhandledExceptionFilter(&FilterThatChains);
    printf("innermost %p base %p thread %lx\n", way->innermost, (void*)GetModuleHandleA(NULL),
           (unsigned long)GetCurrentThreadId());
    fflush(stdout);
    way->fail();
    return 0;
}
