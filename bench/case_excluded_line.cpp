// Case 2: enabled assertions whose line keys are in EXCLUDE_LINE, from two locations taking
// turns, as in a loop that checks two things: QDDebugLine takes its lock, counts the message,
// builds the key and finds it in the list, and writes nothing. Against the least that work can
// cost: a recursive mutex (the library's lock is one) locked and unlocked around one strstr of
// the same key in the same list, the keys taking the same turns. A single location repeated
// would let the library keep its key and the place it found it, which real code seldom allows.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "QDDebugApi.h"
#include "excluded_locations.h"
#include "library_setup.h"

namespace {

using qdbench::ExcludedLocation;
using qdbench::kExcludedList;
using qdbench::kExcludedLocations;

void ExcludedLine(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(
            qdbench::LogModeProfile({std::string("EXCLUDE_LINE=") + kExcludedList}), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (const ExcludedLocation& l : kExcludedLocations) {
        if (QDDebugIsLineEnable(l.path, l.line)) {
            state.SkipWithError("a location is not excluded");
            return;
        }
    }
    const int before = QDDebugGetMessagesCount();
    unsigned turn = 0;
    for (auto _ : state) {
        const ExcludedLocation& l = kExcludedLocations[turn++ & 1];
        QDDebugLine(l.path, l.line, "view != nullptr", KIND_ASSERT);
    }
    if (QDDebugGetMessagesCount() - before != static_cast<int>(state.iterations()) ||
        !qdbench::LogMessageLines().empty()) {
        state.SkipWithError("excluded messages were not counted, or were logged");
    }
}

void LockAndSearch(benchmark::State& state) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, &attributes);
    char list[1000];
    std::snprintf(list, sizeof list, "%s", kExcludedList);
    unsigned turn = 0;
    long found = 0;
    for (auto _ : state) {
        const char* key = kExcludedLocations[turn++ & 1].key;
        pthread_mutex_lock(&mutex);
        const char* haystack = list;
        benchmark::DoNotOptimize(haystack);
        benchmark::DoNotOptimize(key);
        const char* at = std::strstr(haystack, key);
        benchmark::DoNotOptimize(at);
        found += at != nullptr ? 1 : 0;
        pthread_mutex_unlock(&mutex);
    }
    pthread_mutex_destroy(&mutex);
    if (found != static_cast<long>(state.iterations())) state.SkipWithError("a key was not found");
}

// Starts and ends a thread: from then on the process counts as one with threads.
void StartAThread() {
    std::thread([] {}).join();
}

void ExcludedLineThreaded(benchmark::State& state) {
    StartAThread();
    ExcludedLine(state);
}

void LockAndSearchThreaded(benchmark::State& state) {
    StartAThread();
    LockAndSearch(state);
}

}  // namespace

BENCHMARK(ExcludedLine)->Name("2_excluded_line/library");
BENCHMARK(LockAndSearch)->Name("2_excluded_line/baseline");
BENCHMARK(ExcludedLineThreaded)->Name("2t_excluded_line/library");
BENCHMARK(LockAndSearchThreaded)->Name("2t_excluded_line/baseline");
