// A C++ client whose assertion fails at the bottom of a template recursion twelve calls deep,
// with the names of real code's containers (a map of strings to vectors of pairs of a string
// and an unordered map): each frame's demangled name runs to hundreds of characters. Built
// with debug information (and frame pointers, which the Win32 stack walk follows), so that the
// frames come with their file and line where the platform reads them.
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QDDebugApi.h"
#include "clients.h"

#define NOINLINE __attribute__((noinline))

namespace {

using Registry =
    std::map<std::string,
             std::vector<std::pair<std::string, std::unordered_map<std::string, int>>>>;

// Written after each call, so that no call is a tail call whose frame would be gone.
volatile int g_sink;

// The client's own check, as an assertion macro of its own would make it, at the bottom.
// clang-format off
template <int N, typename Table> struct Nest { NOINLINE static void Walk(const Table& table, const std::string& key, const char* expression) { Nest<N - 1, Table>::Walk(table, key, expression); g_sink = g_sink + N; } };
const int kWalkLine = __LINE__ - 1;
template <typename Table> struct Nest<0, Table> { NOINLINE static void Walk(const Table& table, const std::string& key, const char* expression) { if (table.count(key) == 0) QDDebugLine(__FILE__, __LINE__, expression, KIND_ASSERT); g_sink = g_sink + 1; } };
const int kReportLine = __LINE__ - 1;
// clang-format on

}  // namespace

extern "C" void QdDeepClient(const char* expression) {
    const Registry registry;
    Nest<11, Registry>::Walk(registry, "document", expression);
}

extern "C" void QdDeepClientLines(int* reportLine, int* walkLine) {
    *reportLine = kReportLine;
    *walkLine = kWalkLine;
}

extern "C" const char* QdDeepClientFile(void) { return __FILE__; }
