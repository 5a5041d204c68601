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
#include "library_setup.h"

namespace {

struct Location {
    const char* path;
    int line;
    const char* key;
};

const Location kLocations[2] = {{"/src/app/views/view.cpp", 42, "view.cpp,42"},
                                {"/src/app/frames/frame.cpp", 230, "frame.cpp,230"}};
// About 100 characters, both keys in it, neither first.
const char kList[] =
    "model.cpp,17;frame.cpp,230;document.cpp,1204;toolbar.cpp,88;statusbar.cpp,310;"
    "view.cpp,42;menu.cpp,7";

void ExcludedLine(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile({std::string("EXCLUDE_LINE=") + kList}),
                               true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (const Location& l : kLocations) {
        if (QDDebugIsLineEnable(l.path, l.line)) {
            state.SkipWithError("a location is not excluded");
            return;
        }
    }
    const int before = QDDebugGetMessagesCount();
    unsigned turn = 0;
    for (auto _ : state) {
        const Location& l = kLocations[turn++ & 1];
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
    std::snprintf(list, sizeof list, "%s", kList);
    unsigned turn = 0;
    long found = 0;
    for (auto _ : state) {
        const char* key = kLocations[turn++ & 1].key;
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
