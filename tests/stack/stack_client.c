/*
 * A client whose reports come from a known call chain, for the call stack tests. Each mode
 * prints what the test checks the log against: the source lines of the chain, the return
 * addresses its frames must show, and the module's base.
 *   chain       an assertion three calls deep: ChainOuter -> ChainMiddle -> ChainLeaf
 *   deep N      an assertion at the bottom of a recursion N calls deep
 *   traces N [READY GO]  N traces through the chain; with two file names, for processes writing
 *               one log: once initialised (which starts the log again) it creates READY and
 *               waits for GO, so that no process starts the log while another writes
 *   thread KIB  the chain's assertion from a thread whose stack is KIB KiB (POSIX): a thread
 *               pool's, or a C library's whose default is small
 *   standard FD the chain's assertion at a limit of three descriptors with descriptor FD (0, 1
 *               or 2) closed (POSIX); exits 5 when FD is not free after it. FD and the limit
 *               are given back before the lines below are printed
 *   box         the chain's assertion in dialog mode (also as the last word after another mode)
 *   libraries   after the chain, whether libdw and libdebuginfod are loaded (POSIX)
 * The profile beside it (written by the test) leaves the engine off, so that no notice box
 * waits at the start; the client turns it on and, at the end, off again.
 */
#ifndef _WIN32
#define _GNU_SOURCE /* dladdr */
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QDDebugApi.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#define NOINLINE __attribute__((noinline))

/* Written after each report, so that no report is a tail call whose frame would be gone. */
volatile int g_sink;
void* volatile g_leafReturn;
void* volatile g_middleReturn;

/* clang-format off */
NOINLINE void ChainLeaf(int v) { g_leafReturn = __builtin_return_address(0); QD_ASSERT(v > 100); g_sink = v; }
static const int kLeafLine = __LINE__ - 1;
NOINLINE void ChainMiddle(int v) { g_middleReturn = __builtin_return_address(0); ChainLeaf(v + 1); g_sink += 1; }
static const int kMiddleLine = __LINE__ - 1;
NOINLINE void ChainOuter(int v) { ChainMiddle(v * 2); g_sink += 2; }
static const int kOuterLine = __LINE__ - 1;
NOINLINE void TraceLeaf(int i) { QD_TRACE("trace %d from the chain", i); g_sink = i; }
NOINLINE void TraceMiddle(int i) { TraceLeaf(i); g_sink += 1; }
NOINLINE void TraceOuter(int i) { TraceMiddle(i); g_sink += 2; }
NOINLINE void Deep(int n) { if (n <= 1) { QD_ASSERT(n > 1); } else { Deep(n - 1); } g_sink += n; }
/* clang-format on */

static void* ModuleBase(void) {
#ifdef _WIN32
    return (void*)GetModuleHandleA(NULL);
#else
    Dl_info info;
    return dladdr((void*)&ChainLeaf, &info) != 0 ? info.dli_fbase : NULL;
#endif
}

static void SleepMs(int ms) {
#ifdef _WIN32
    Sleep((DWORD)ms);
#else
    usleep((useconds_t)ms * 1000u);
#endif
}

static int Exists(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f != NULL) fclose(f);
    return f != NULL;
}

/* Says it is ready and waits (a minute at most) until it may go on. */
static int ReadyThenWait(const char* ready, const char* go) {
    FILE* f = fopen(ready, "wb");
    if (f == NULL) return 0;
    fclose(f);
    for (int i = 0; i < 6000 && !Exists(go); ++i) SleepMs(10);
    return Exists(go);
}

#ifndef _WIN32
static void* ChainInThread(void* unused) {
    (void)unused;
    ChainOuter(3);
    return NULL;
}

/* The chain from a thread with a stack of kib KiB; 0 when the thread cannot be made. */
static int ChainOnStackOf(int kib) {
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) return 0;
    int made = pthread_attr_setstacksize(&attr, (size_t)kib * 1024u) == 0 &&
               pthread_create(&thread, &attr, &ChainInThread, NULL) == 0;
    pthread_attr_destroy(&attr);
    return made && pthread_join(thread, NULL) == 0;
}

/* The chain as a client that closed one of its standard descriptors and runs at a limit of
 * three: the library can open a file only at that number, where the client's own reads and
 * writes would reach it. 1 when the number is free again after the report, 0 when it is not
 * (or the setting up failed); the descriptor and the limit are given back either way. */
static int ChainWithStandardClosed(int closed) {
    struct rlimit was, three;
    const int saved = fcntl(closed, F_DUPFD_CLOEXEC, 100);
    if (saved < 0 || getrlimit(RLIMIT_NOFILE, &was) != 0) return 0;
    three = was;
    three.rlim_cur = 3;
    if (setrlimit(RLIMIT_NOFILE, &three) != 0) return 0;
    close(closed);
    ChainOuter(3);
    const int free = fcntl(closed, F_GETFD) == -1 && errno == EBADF;
    setrlimit(RLIMIT_NOFILE, &was);
    dup2(saved, closed);
    close(saved);
    return free;
}
#endif

static int Loaded(const char* soname) {
#ifdef _WIN32
    (void)soname;
    return 0;
#else
    void* lib = dlopen(soname, RTLD_NOLOAD | RTLD_LAZY);
    if (lib != NULL) dlclose(lib);
    return lib != NULL;
#endif
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "chain";
    const int count = argc > 2 ? atoi(argv[2]) : 1;
    if (!QDDebugInit(0)) return 2;
    if (strcmp(mode, "traces") == 0 && argc > 4 && !ReadyThenWait(argv[3], argv[4])) return 3;
    QDDebugSetEnable(1);
    if (strcmp(argv[argc - 1], "box") == 0) QDDebugSetAssertMode(MODE_DIALOG);
    if (strcmp(mode, "deep") == 0) {
        Deep(count);
    } else if (strcmp(mode, "traces") == 0) {
        for (int i = 0; i < count; ++i) TraceOuter(i);
#ifndef _WIN32
    } else if (strcmp(mode, "thread") == 0) {
        if (!ChainOnStackOf(count)) return 4;
    } else if (strcmp(mode, "standard") == 0) {
        if (!ChainWithStandardClosed(count)) return 5;
#endif
    } else {
        ChainOuter(3);
    }
    printf("lines %d %d %d\n", kLeafLine, kMiddleLine, kOuterLine);
    printf("returns %p %p\n", g_leafReturn, g_middleReturn);
    printf("base %p\n", ModuleBase());
    printf("functions %p %p %p %p\n", (void*)&ChainLeaf, (void*)&ChainMiddle, (void*)&ChainOuter,
           (void*)&main);
    printf("libraries %d %d\n", Loaded("libdw.so.1"), Loaded("libdebuginfod.so.1"));
    QDDebugSetEnable(0);
    return 0;
}
