// Case 6: the formatting of a log line, all of it that the library does for a line beyond the
// calls of case 3: the tail built from path, line and text, the date and time, and the head put
// in front of it. Against snprintf formatting the same line from the same fields, to show
// what building it by hand saves. The library's internal functions are linked in from its
// objects; the case checks the line it built.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "QDDebugApi.h"
#include "floor.h"
#include "formats/log_line.h"
#include "platform/platform.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";
constexpr int kCounter = 12345;

void FormatLine(benchmark::State& state) {
    char buf[2048];
    const char* start = buf;
    std::size_t length = 0;
    for (auto _ : state) {
        const qd::LineTail tail = qd::MakeLineTail(kPath, kLine, kText, "\n");
        char* tailStart = buf + qd::kLineHeadRoom;
        const std::size_t tailLength =
            qd::FormatLineTail(tailStart, sizeof buf - qd::kLineHeadRoom, tail);
        char date[9];
        char time[9];
        qd::platform::LocalDateTime(date, time);
        start = qd::PutLineHead(tailStart, date, time, KIND_ASSERT, kCounter);
        length = static_cast<std::size_t>(tailStart + tailLength - start);
        benchmark::DoNotOptimize(start);
        benchmark::ClobberMemory();
    }
    const std::string expected = qdbench::LibraryLine(kCounter, kPath, kLine, kText);
    const std::string got(start, length);
    if (got.size() != expected.size() || got.compare(17, std::string::npos, expected, 17) != 0)
        state.SkipWithError(("not the library's line: " + got).c_str());
}

void Snprintf(benchmark::State& state) {
    char buf[2048];
    int n = 0;
    for (auto _ : state) {
        char date[9];
        char time[9];
        qd::platform::LocalDateTime(date, time);
        n = std::snprintf(buf, sizeof buf, "%s %s %s %d, %s, line %d. MESSAGE: %s\n", date, time,
                          "ASSERT", kCounter, kPath, kLine, kText);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    const std::string expected = qdbench::LibraryLine(kCounter, kPath, kLine, kText);
    if (std::string(buf, static_cast<std::size_t>(n))
            .compare(17, std::string::npos, expected, 17) != 0)
        state.SkipWithError("snprintf did not build the library's line");
}

}  // namespace

BENCHMARK(FormatLine)->Name("6_format_line/library");
BENCHMARK(Snprintf)->Name("6_format_line/snprintf");
