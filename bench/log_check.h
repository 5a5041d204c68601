// The lines the cases write, and the checks that each one arrived whole: every worker's lines
// present, in order, none lost, none cut or mixed with another; a repeated message counted
// line by line; a floor's prebuilt line repeated exactly.
#ifndef QD_BENCH_LOG_CHECK_H
#define QD_BENCH_LOG_CHECK_H

#include <benchmark/benchmark.h>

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

// Checks a file holding one message over and over (after skipHeaderLines lines), as the
// library, stdio and spdlog write it in cases 3 and 5: each line must be that message's line,
// date and time by shape, its counter one more than the line's before; expected lines in all.
LineCheck CheckRepeatedMessage(const std::string& file, int skipHeaderLines, const char* path,
                               int line, const char* text, long expected);

// Checks a file holding the same prebuilt line, expected times over: the floors.
LineCheck CheckIdenticalLines(const std::string& file, const std::string& line, long expected);

// Puts the check's figures into the benchmark's counters ("checked", "broken", "missing"), and
// fails the benchmark when a line is broken or missing.
void ReportLines(benchmark::State& state, const LineCheck& check);

}  // namespace qdbench

#endif
