// Case 2: an enabled assertion whose line key is in EXCLUDE_LINE, so QDDebugLine takes its lock,
// counts the message, builds the key and finds it in the list, and writes nothing. Against the
// least that work can cost: an uncontended mutex lock and unlock around one strstr of the same
// key in the same list.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "QDDebugApi.h"
#include "library_setup.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kKey[] = "view.cpp,42";
const char kList[] = "model.cpp,17;frame.cpp,230;document.cpp,1204;view.cpp,42";

void ExcludedLine(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile({std::string("EXCLUDE_LINE=") + kList}),
                               true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (QDDebugIsLineEnable(kPath, kLine)) {
        state.SkipWithError("the line is not excluded");
        return;
    }
    const int before = QDDebugGetMessagesCount();
    for (auto _ : state) QDDebugLine(kPath, kLine, "view != nullptr", KIND_ASSERT);
    if (QDDebugGetMessagesCount() - before != static_cast<int>(state.iterations()) ||
        !qdbench::LogMessageLines().empty()) {
        state.SkipWithError("excluded messages were not counted, or were logged");
    }
}

void LockAndSearch(benchmark::State& state) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    char list[1000];
    std::snprintf(list, sizeof list, "%s", kList);
    const char* key = kKey;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        const char* haystack = list;
        benchmark::DoNotOptimize(haystack);
        benchmark::DoNotOptimize(key);
        const char* found = std::strstr(haystack, key);
        benchmark::DoNotOptimize(found);
        pthread_mutex_unlock(&mutex);
    }
}

}  // namespace

BENCHMARK(ExcludedLine)->Name("2_excluded_line/library");
BENCHMARK(LockAndSearch)->Name("2_excluded_line/baseline");
