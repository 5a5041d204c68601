// Case 4: QDDebugLogLine called at once by 4 threads, and by 1, 2, 4, 8 and 16 processes sharing
// one log, against the floor run the same way under a lock: a pthread mutex among the threads, a
// robust process-shared mutex in shared memory among the processes (the kind of lock the
// library's log guard is). After each run every line of the file is checked whole, in order,
// none lost.
//
// One benchmark iteration is one batch of kLinesPerBatch lines from each worker, timed from
// outside by the crew; the "lines" counter lets the report give the time per line.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "crew.h"
#include "floor.h"
#include "library_setup.h"
#include "log_check.h"

namespace {

constexpr int kThreadWorkers = 4;
constexpr long kLinesPerBatch = 250;

// What the writers share; for processes each child has its copy, except the mutex, which
// lives in a shared mapping.
struct Context {
    std::vector<std::string> paths;      // worker's source path
    std::vector<std::string> lines;      // worker's prebuilt floor line
    std::vector<std::size_t> seqOffset;  // where the sequence number sits in it
    std::string floorFile;
    pthread_mutex_t* mutex = nullptr;
};

void LibraryWriter(int worker, long seq, void* context) {
    auto* c = static_cast<Context*>(context);
    QDDebugLogLine(c->paths[worker].c_str(), static_cast<int>(seq), qdbench::kWorkerText,
                   KIND_ASSERT);
}

// The prebuilt line with this line's sequence number put in place (seven digits, as every
// sequence number has), then the floor under the lock.
void FloorWriter(int worker, long seq, void* context) {
    auto* c = static_cast<Context*>(context);
    char line[512];
    const std::string& prebuilt = c->lines[worker];
    std::memcpy(line, prebuilt.data(), prebuilt.size());
    char* digits = line + c->seqOffset[worker];
    for (int i = 6; i >= 0; --i, seq /= 10) digits[i] = static_cast<char>('0' + seq % 10);
    if (pthread_mutex_lock(c->mutex) == EOWNERDEAD) pthread_mutex_consistent(c->mutex);
    qdbench::AppendLine(c->floorFile.c_str(), line, prebuilt.size());
    pthread_mutex_unlock(c->mutex);
}

pthread_mutex_t* NewMutex(bool processes) {
    void* map = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* mutex = static_cast<pthread_mutex_t*>(map);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (processes) {
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    }
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return mutex;
}

void ConcurrentLog(benchmark::State& state, qdbench::Crew::Kind kind, bool library, int workers) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile(), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int counter = QDDebugGetMessagesCount();
    Context context;
    context.floorFile = qdbench::PeerFile("floor.txt");
    qdbench::TruncateFile(context.floorFile.c_str());
    for (int w = 0; w < workers; ++w) {
        context.paths.push_back(qdbench::WorkerPath(w));
        context.lines.push_back(qdbench::WorkerLine(counter, w, qdbench::kFirstSeq));
        context.seqOffset.push_back(context.lines.back().find(", line ") + 7);
    }
    context.mutex = NewMutex(kind == qdbench::Crew::kProcesses);
    if (context.mutex == nullptr) {
        state.SkipWithError("no shared memory for the floor's mutex");
        return;
    }

    bool ended = true;
    {
        qdbench::Crew crew(kind, workers, kLinesPerBatch, library ? LibraryWriter : FloorWriter,
                           &context);
        if (!crew.Started()) {
            state.SkipWithError("the crew did not start");
            munmap(context.mutex, sizeof(pthread_mutex_t));
            return;
        }
        for (auto _ : state) state.SetIterationTime(crew.RunBatch());
        ended = crew.Finish();
        const qdbench::LineCheck check = qdbench::CheckWorkerLines(
            library ? qdbench::InDirectory("QDDIAGNOSTIC.TXT") : context.floorFile, library ? 3 : 0,
            counter, workers, crew.LinesPerWorker());
        state.counters["lines"] = workers * kLinesPerBatch;
        qdbench::ReportLines(state, check);
    }
    munmap(context.mutex, sizeof(pthread_mutex_t));
    if (!ended) state.SkipWithError("a writer process failed");
}

// The processes case once per writer count, named "4_processes_<count>/...".
void RegisterProcessCases() {
    for (int writers : {1, 2, 4, 8, 16}) {
        for (bool library : {true, false}) {
            const std::string name =
                "4_processes_" + std::to_string(writers) + (library ? "/library" : "/baseline");
            benchmark::RegisterBenchmark(name.c_str(), ConcurrentLog, qdbench::Crew::kProcesses,
                                         library, writers)
                ->UseManualTime();
        }
    }
}

const bool kProcessCasesRegistered = (RegisterProcessCases(), true);

}  // namespace

BENCHMARK_CAPTURE(ConcurrentLog, threads, qdbench::Crew::kThreads, true, kThreadWorkers)
    ->Name("4_threads/library")
    ->UseManualTime();
BENCHMARK_CAPTURE(ConcurrentLog, threads_floor, qdbench::Crew::kThreads, false, kThreadWorkers)
    ->Name("4_threads/baseline")
    ->UseManualTime();
