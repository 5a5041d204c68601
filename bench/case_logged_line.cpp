// Case 3: an assertion logged in mode 1 through QDDebugLine (lock, count, line lists, log guard,
// open, date and time, format, one write, close), against the floor: open(O_APPEND), one write
// of the same bytes, close.
#include <benchmark/benchmark.h>

#include <string>

#include "QDDebugApi.h"
#include "floor.h"
#include "library_setup.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";

void LoggedLine(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile(), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) QDDebugLine(kPath, kLine, kText, KIND_ASSERT);
    if (qdbench::LogMessageLines().size() != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("not every message was logged");
    }
}

void Floor(benchmark::State& state) {
    const std::string path = qdbench::InDirectory("floor.txt");
    qdbench::TruncateFile(path.c_str());
    // A five-digit counter, as the library's lines have after their first 10000 messages.
    const std::string line = qdbench::LibraryLine(12345, kPath, kLine, kText);
    for (auto _ : state) qdbench::AppendLine(path.c_str(), line.data(), line.size());
}

}  // namespace

BENCHMARK(LoggedLine)->Name("3_logged_line/library");
BENCHMARK(Floor)->Name("3_logged_line/baseline");
