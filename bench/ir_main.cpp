// Instructions per operation of the cases' library side and baseline, counted by callgrind:
// run as `valgrind --tool=callgrind --collect-atstart=no qd_bench_ir CASE [N]` in a folder of
// its own (tools/bench-ir.sh does that). Only the N timed operations are counted, after as
// many untimed ones to warm up: the count is the same from run to run and does not depend on
// the machine's load, so a change's cost shows in it even while others build. It counts the
// program's own instructions only, not the kernel's work inside a system call.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QDDebugApi.h"
#include "excluded_locations.h"
#include "floor.h"
#include "library_setup.h"

namespace {

using qdbench::kExcludedList;
using qdbench::kExcludedLocations;
const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";

volatile long g_sink;

// Runs op n times untimed, then n times counted.
template <typename Op>
void Count(long n, Op op) {
    for (long i = 0; i < n; ++i) op(i);
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < n; ++i) op(i);
    CALLGRIND_TOGGLE_COLLECT;
}

bool Start(const std::vector<std::string>& entries, bool enabled) {
    std::string why;
    if (qdbench::StartLibrary(entries, enabled, &why)) return true;
    std::fprintf(stderr, "qd_bench_ir: %s\n", why.c_str());
    return false;
}

int Excluded(long n) {
    if (!Start(qdbench::LogModeProfile({std::string("EXCLUDE_LINE=") + kExcludedList}), true))
        return 1;
    Count(n, [](long i) {
        const qdbench::ExcludedLocation& l = kExcludedLocations[i & 1];
        QDDebugLine(l.path, l.line, "view != nullptr", KIND_ASSERT);
    });
    return 0;
}

int ExcludedBaseline(long n) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, &attributes);
    static char list[1000];
    std::snprintf(list, sizeof list, "%s", kExcludedList);
    Count(n, [&](long i) {
        const char* key = kExcludedLocations[i & 1].key;
        pthread_mutex_lock(&mutex);
        const char* volatile haystack = list;
        g_sink = std::strstr(haystack, key) != nullptr;
        pthread_mutex_unlock(&mutex);
    });
    return 0;
}

// Starts and ends a thread: from then on the process counts as one with threads, and both the
// C library's mutex and the library's lock use their atomic instructions (case 2t).
void StartAThread() {
    std::thread([] {}).join();
}

int Logged(long n, const std::vector<std::string>& extra) {
    if (!Start(qdbench::LogModeProfile(extra), true)) return 1;
    Count(n, [](long) { QDDebugLine(kPath, kLine, kText, KIND_ASSERT); });
    return 0;
}

int LogLine(long n) {
    if (!Start(qdbench::LogModeProfile(), true)) return 1;
    Count(n, [](long i) { QDDebugLogLine(kPath, static_cast<int>(i), kText, KIND_ASSERT); });
    return 0;
}

int Floor(long n) {
    const std::string path = qdbench::PeerFile("floor.txt");
    qdbench::TruncateFile(path.c_str());
    const std::string line = qdbench::LibraryLine(12345, kPath, kLine, kText);
    Count(n, [&](long) { qdbench::AppendLine(path.c_str(), line.data(), line.size()); });
    return 0;
}

int Disabled(long n) {
    if (!Start({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}, false)) return 1;
    Count(n, [](long i) {
        g_sink = i;
        QD_ASSERT(g_sink < 0);
    });
    return 0;
}

int DisabledEqual(long n) {
    if (!Start({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}, false)) return 1;
    Count(n, [](long i) {
        g_sink = i;
        QD_ASSERT_EQ(g_sink, -1);
    });
    return 0;
}

int DisabledMessage(long n) {
    if (!Start({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}, false)) return 1;
    Count(n, [](long i) {
        g_sink = i;
        QD_ASSERT_MSG(g_sink < 0, "only %ld items", static_cast<long>(g_sink));
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    const long n = argc > 2 ? std::atol(argv[2]) : 10000;
    if (n <= 0) return 2;
    if (std::strcmp(what, "excluded") == 0) return Excluded(n);
    if (std::strcmp(what, "excluded-baseline") == 0) return ExcludedBaseline(n);
    if (std::strcmp(what, "excluded-threaded") == 0) {
        StartAThread();
        return Excluded(n);
    }
    if (std::strcmp(what, "excluded-baseline-threaded") == 0) {
        StartAThread();
        return ExcludedBaseline(n);
    }
    if (std::strcmp(what, "logged") == 0) return Logged(n, {});
    if (std::strcmp(what, "logged-key0") == 0) return Logged(n, {"DIAGNOSTIC_STACK=0"});
    if (std::strcmp(what, "logline") == 0) return LogLine(n);
    if (std::strcmp(what, "floor") == 0) return Floor(n);
    if (std::strcmp(what, "disabled") == 0) return Disabled(n);
    if (std::strcmp(what, "disabled-equal") == 0) return DisabledEqual(n);
    if (std::strcmp(what, "disabled-message") == 0) return DisabledMessage(n);
    std::fprintf(stderr,
                 "usage: qd_bench_ir excluded|excluded-baseline|excluded-threaded|"
                 "excluded-baseline-threaded|logged|logged-key0|logline|floor|disabled|"
                 "disabled-equal|disabled-message [N]\n");
    return 2;
}
