// Case 1: an assertion through QD_ASSERT while the engine is disabled, against the same loop
// without it. The macro's whole cost is the load of g_bQDDebugEnable and a branch; the
// condition is not evaluated. DoNotOptimize's memory clobber makes the flag load stay in the
// loop.
#include <benchmark/benchmark.h>

#include <string>

#include "QDDebugApi.h"
#include "library_setup.h"

namespace {

void DisabledAssert(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}, false, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(i);
        QD_ASSERT(i < 0);
    }
    if (QDDebugGetMessagesCount() != 0) state.SkipWithError("a disabled assertion was counted");
}

void EmptyLoop(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(i);
    }
}

}  // namespace

BENCHMARK(DisabledAssert)->Name("1_disabled_assert/library");
BENCHMARK(EmptyLoop)->Name("1_disabled_assert/baseline");
