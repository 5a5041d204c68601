// A C++ client for the call stack tests: an assertion in a static function called from a
// member of a class template, whose names a mingw program's log gives as module and offset only
// and qddiag names demangled, "parse_count(char const*)" among them. It prints the source lines
// of the two functions for the test to check the frames against. The profile beside it leaves
// the engine off, so that no notice box waits at the start; the client turns it on and off.
#include <cstdio>

#include "QDDebugApi.h"

#define NOINLINE __attribute__((noinline))

// Written after each call, so that no call is a tail call whose frame would be gone.
volatile int g_sink;

// clang-format off
NOINLINE static int parse_count(const char* text) { QD_ASSERT(text[0] == '9'); g_sink = text[0]; return g_sink; }
static const int kParseLine = __LINE__ - 1;
template <typename T> struct Grid { NOINLINE static int Fill(T text) { const int n = parse_count(text); g_sink += n; return n; } };
static const int kFillLine = __LINE__ - 1;
// clang-format on

int main() {
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    Grid<const char*>::Fill("12");
    std::printf("lines %d %d\n", kParseLine, kFillLine);
    QDDebugSetEnable(false);
    return 0;
}
