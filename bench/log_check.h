// The lines the concurrent case writes, and the check that each one arrived whole: every
// worker's lines present, in order, none lost, none cut or mixed with another.
#ifndef QD_BENCH_LOG_CHECK_H
#define QD_BENCH_LOG_CHECK_H

#include <string>
#include <vector>

namespace qdbench {

// The source path a worker reports from, and the text of every line.
std::string WorkerPath(int worker);
extern const char kWorkerText[];

// The line of worker w with sequence number seq (the line argument), newline included.
std::string WorkerLine(int counter, int worker, long seq);

struct LineCheck {
    long lines = 0;    // lines found
    long broken = 0;   // lines that are not exactly an expected line
    long missing = 0;  // expected lines not found
    std::string firstProblem;
    bool Whole() const { return broken == 0 && missing == 0; }
};

// Checks a file of worker lines (after skipHeaderLines lines): each must be WorkerLine(counter,
// w, seq) apart from its date and time, which must have their shape, with seq running from
// kFirstSeq for each worker, perWorker lines each.
LineCheck CheckWorkerLines(const std::string& file, int skipHeaderLines, int counter, int workers,
                           long perWorker);

}  // namespace qdbench

#endif
