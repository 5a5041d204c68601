// Case 5: the line of case 3 through other ways of logging, to place the library among them:
// spdlog with its basic file sink, flushed after every line (the file stays open, so a line
// costs one write), and plain stdio opening, printing and closing the file for every line.
// Each formats the line with the date and time of the moment, as the library does, and each
// file is checked line by line afterwards.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#ifdef QD_BENCH_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include "QDDebugApi.h"
#include "floor.h"
#include "library_setup.h"
#include "log_check.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";

void Library(benchmark::State& state) {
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

void Stdio(benchmark::State& state) {
    const std::string path = qdbench::PeerFile("stdio.txt");
    std::remove(path.c_str());
    int counter = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (file == nullptr) {
            state.SkipWithError("fopen failed");
            break;
        }
        char date[9], time[9];
        qdbench::DateAndTime(date, time);
        ++counter;
        std::fprintf(file,
                     counter < 10000 ? "%s %s %s% 4d, %s, line %d. MESSAGE: %s\n"
                                     : "%s %s %s%d, %s, line %d. MESSAGE: %s\n",
                     date, time, "ASSERT ", counter, kPath, kLine, kText);
        std::fclose(file);
    }
    qdbench::ReportLines(state, qdbench::CheckRepeatedMessage(path, 0, kPath, kLine, kText,
                                                              static_cast<long>(counter)));
}

#ifdef QD_BENCH_HAVE_SPDLOG
void Spdlog(benchmark::State& state) {
    const std::string path = qdbench::PeerFile("spdlog.txt");
    auto logger = spdlog::basic_logger_mt("bench", path, true);
    logger->set_pattern("%D %H:%M:%S %v");
    logger->flush_on(spdlog::level::trace);
    int counter = 0;
    for (auto _ : state) {
        ++counter;
        if (counter < 10000) {
            logger->info("ASSERT {: 4d}, {}, line {}. MESSAGE: {}", counter, kPath, kLine, kText);
        } else {
            logger->info("ASSERT {}, {}, line {}. MESSAGE: {}", counter, kPath, kLine, kText);
        }
    }
    spdlog::drop("bench");
    logger.reset();
    qdbench::ReportLines(state, qdbench::CheckRepeatedMessage(path, 0, kPath, kLine, kText,
                                                              static_cast<long>(counter)));
}
#endif

}  // namespace

BENCHMARK(Library)->Name("5_other_loggers/library");
BENCHMARK(Stdio)->Name("5_other_loggers/stdio");
#ifdef QD_BENCH_HAVE_SPDLOG
BENCHMARK(Spdlog)->Name("5_other_loggers/spdlog");
#endif
