// Case 1: an assertion through QD_ASSERT while the engine is disabled, against the same loop
// without it, and beside it the forms that show values: a comparison of integers, one of a
// std::string, and a message. Each macro's whole cost is the load of g_bQDDebugEnable and a
// branch; neither the condition nor the operands are evaluated. DoNotOptimize's memory clobber
// makes the flag load stay in the loop.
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

bool StartDisabled(benchmark::State& state) {
    std::string why;
    if (qdbench::StartLibrary({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}, false, &why))
        return true;
    state.SkipWithError(why.c_str());
    return false;
}

void DisabledEqual(benchmark::State& state) {
    if (!StartDisabled(state)) return;
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(i);
        QD_ASSERT_EQ(i, -1);
    }
    if (QDDebugGetMessagesCount() != 0) state.SkipWithError("a disabled comparison was counted");
}

void DisabledEqualString(benchmark::State& state) {
    if (!StartDisabled(state)) return;
    int i = 0;
    const std::string name = "items";
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(i);
        QD_ASSERT_EQ(name, "box");
    }
    if (QDDebugGetMessagesCount() != 0) state.SkipWithError("a disabled comparison was counted");
}

void DisabledMessage(benchmark::State& state) {
    if (!StartDisabled(state)) return;
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(i);
        QD_ASSERT_MSG(i < 0, "only %d items", i);
    }
    if (QDDebugGetMessagesCount() != 0) state.SkipWithError("a disabled message was counted");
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
BENCHMARK(DisabledEqual)->Name("1_disabled_assert/equal");
BENCHMARK(DisabledEqualString)->Name("1_disabled_assert/equal_string");
BENCHMARK(DisabledMessage)->Name("1_disabled_assert/message");
BENCHMARK(EmptyLoop)->Name("1_disabled_assert/baseline");
