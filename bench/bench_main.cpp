// The benchmark program: moves itself into a fresh directory first, so that the profile and
// the log the library derives from the executable's path are the bench's own (and its log guard
// too, where it may), then runs the cases Google Benchmark selects.
#include <benchmark/benchmark.h>

#include "placement.h"

int main(int argc, char** argv) {
    int status = 0;
    if (qdbench::RunPlacedCopy(argc, argv, &status)) return status;
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("qd_guard", qdbench::GuardPlacement());
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
