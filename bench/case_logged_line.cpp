// Case 3: an assertion logged in mode 1 through QDDebugLine (lock, count, line lists, format,
// log guard, date and time, the check of the log's watch, one write), against the floor:
// open(O_APPEND), one write of the same bytes, close. Both check every line they wrote.
#include <benchmark/benchmark.h>

#include <string>

#include "QDDebugApi.h"
#include "floor.h"
#include "library_setup.h"
#include "log_check.h"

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
    qdbench::ReportLines(
        state, qdbench::CheckRepeatedMessage(qdbench::InDirectory("QDDIAGNOSTIC.TXT"), 3, kPath,
                                             kLine, kText, static_cast<long>(state.iterations())));
}

void Floor(benchmark::State& state) {
    const std::string path = qdbench::PeerFile("floor.txt");
    qdbench::TruncateFile(path.c_str());
    // A five-digit counter, as the library's lines have after their first 10000 messages.
    const std::string line = qdbench::LibraryLine(12345, kPath, kLine, kText);
    for (auto _ : state) qdbench::AppendLine(path.c_str(), line.data(), line.size());
    qdbench::ReportLines(
        state, qdbench::CheckIdenticalLines(path, line, static_cast<long>(state.iterations())));
}

}  // namespace

BENCHMARK(LoggedLine)->Name("3_logged_line/library");
BENCHMARK(Floor)->Name("3_logged_line/baseline");
