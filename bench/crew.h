// A crew of workers, threads of this process or forked processes, that append log lines in
// batches between two process-shared barriers, so that one batch can be timed from outside.
#ifndef QD_BENCH_CREW_H
#define QD_BENCH_CREW_H

#include <sys/types.h>

#include <thread>
#include <vector>

namespace qdbench {

// Writes the line with sequence number seq of that worker.
using LineWriter = void (*)(int worker, long seq, void* context);

// Sequence numbers start here so that every one has the same number of digits.
constexpr long kFirstSeq = 1000000;

class Crew {
public:
    enum Kind { kThreads, kProcesses };

    // Starts the workers; the context must stay valid (processes get their copy at the fork).
    Crew(Kind kind, int workers, long linesPerBatch, LineWriter writer, void* context);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    bool Started() const { return shared_ != nullptr; }

    // Lets every worker write one batch and returns the wall time it took, in seconds.
    double RunBatch();

    // Ends the workers; false when a process did not end with status 0.
    bool Finish();

    long LinesPerWorker() const { return batches_ * linesPerBatch_; }

private:
    struct Shared;
    void WorkerLoop(int worker);

    Kind kind_;
    int workers_;
    long linesPerBatch_;
    LineWriter writer_;
    void* context_;
    long batches_ = 0;
    bool finished_ = false;
    Shared* shared_ = nullptr;
    std::vector<std::thread> threads_;
    std::vector<pid_t> children_;
};

}  // namespace qdbench

#endif
