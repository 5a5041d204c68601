/*
 * A client of the platform compiler's ABI (clang for i686-pc-windows-msvc, linked by lld-link
 * with a program database), without a C runtime, that crashes for tools/test.d/66-crash.sh:
 * once initialised it prints its thread's id in hex, then fails as the last word of its
 * command line says: "access-violation" (a write through a null pointer) or "stack-overflow"
 * (an endless recursion). DbgHelp names its frames from the program database beside it.
 */
#include <QDDebugApi.h>

typedef void* HANDLE;
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);

/* The compiler refers to this symbol from every object that uses floating point. */
int _fltused;

volatile int g_sink;
volatile int g_zero;
int* volatile g_null;

__declspec(noinline) void CrashByNullWrite(void) { *g_null = 1; }

__declspec(noinline) int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = (char)depth;
    /* g_zero stays 0: the recursion ends with the stack. */
    return g_zero == 0 ? Recurse(depth + 1) + frame[0] : depth;
}

static int EndsWith(const char* text, const char* end) {
    const char* t = text;
    const char* e = end;
    while (*t != '\0') ++t;
    while (*e != '\0') ++e;
    while (e > end && t > text && *--t == *--e) {
    }
    return e == end && *t == *e;
}

/* "thread <hex>" and a newline on standard output. */
static void PrintThread(unsigned long id) {
    char line[32] = "thread ";
    int n = 7;
    for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789abcdef"[(id >> shift) & 15];
    line[n++] = '\n';
    unsigned long written = 0;
    WriteFile(GetStdHandle((unsigned long)-11), line, (unsigned long)n, &written, 0);
}

void __stdcall Start(void) {
    if (!QDDebugInit(false)) ExitProcess(2);
    PrintThread(GetCurrentThreadId());
    const char* command = GetCommandLineA();
    if (EndsWith(command, "stack-overflow")) {
        g_sink = Recurse(0);
    } else {
        CrashByNullWrite();
    }
    ExitProcess(0);
}
