/*
 * A client of the platform compiler's ABI (clang for i686-pc-windows-msvc, linked by lld-link
 * with a program database), without a C runtime, whose assertion comes three calls deep, for
 * the call stack check of tools/test.d/65-stack.sh: DbgHelp names its frames from the program
 * database beside it.
 */
#include <QDDebugApi.h>

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

/* The compiler refers to this symbol from every object that uses floating point. */
int _fltused;

volatile int g_sink;

/* clang-format off */
__declspec(noinline) void ChainLeaf(int v) { QD_ASSERT(v > 100); g_sink = v; }
__declspec(noinline) void ChainMiddle(int v) { ChainLeaf(v + 1); g_sink += 1; }
__declspec(noinline) void ChainOuter(int v) { ChainMiddle(v * 2); g_sink += 2; }
/* clang-format on */

void __stdcall Start(void) {
    if (!QDDebugInit(false)) ExitProcess(2);
    QDDebugSetEnable(true);
    ChainOuter(3);
    QDDebugSetEnable(false);
    ExitProcess(0);
}
