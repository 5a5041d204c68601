// Whole-line checks of the files the cases write.
#include "log_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crew.h"
#include "floor.h"

namespace qdbench {

namespace {

constexpr std::size_t kStampLength = 17;  // "MM/DD/YY HH:MM:SS"

bool StampShaped(const std::string& line) {
    const char shape[] = "dd/dd/dd dd:dd:dd";
    if (line.size() < kStampLength) return false;
    for (std::size_t i = 0; i < kStampLength; ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// The worker and sequence number a line claims; false when it names none.
bool ClaimOf(const std::string& line, int* worker, long* seq) {
    std::size_t w = line.find("worker");
    std::size_t s = line.find(", line ");
    if (w == std::string::npos || s == std::string::npos) return false;
    *worker = std::atoi(line.c_str() + w + 6);
    *seq = std::atol(line.c_str() + s + 7);
    return true;
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits the text after skipHeaderLines lines into lines with their newlines; a last line
// without one is a problem.
std::vector<std::string> LinesAfter(const std::string& text, int skipHeaderLines,
                                    LineCheck* check) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (int i = 0; i < skipHeaderLines && at < text.size(); ++i) {
        std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            ++check->broken;
            if (check->firstProblem.empty()) check->firstProblem = "cut last line";
            break;
        }
        lines.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    check->lines = static_cast<long>(lines.size());
    return lines;
}

void CountMissing(long expected, LineCheck* check) {
    if (check->lines < expected) check->missing = expected - check->lines;
    if (check->lines > expected) {
        ++check->broken;
        if (check->firstProblem.empty()) check->firstProblem = "more lines than were written";
    }
}

}  // namespace

const char kWorkerText[] = "batch of lines from several writers at once";

std::string WorkerPath(int worker) { return "/src/bench/worker" + std::to_string(worker) + ".cpp"; }

std::string WorkerLine(int counter, int worker, long seq) {
    return LibraryLine(counter, WorkerPath(worker).c_str(), static_cast<int>(seq), kWorkerText);
}

LineCheck CheckWorkerLines(const std::string& file, int skipHeaderLines, int counter, int workers,
                           long perWorker) {
    LineCheck check;
    const std::string text = ReadAll(file);
    std::vector<long> next(static_cast<std::size_t>(workers), kFirstSeq);
    std::size_t at = 0;
    for (int i = 0; i < skipHeaderLines && at < text.size(); ++i) {
        std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    auto problem = [&check](const std::string& what) {
        ++check.broken;
        if (check.firstProblem.empty()) check.firstProblem = what;
    };
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            problem("cut last line: " + text.substr(at));
            break;
        }
        const std::string line = text.substr(at, end + 1 - at);
        at = end + 1;
        ++check.lines;
        int worker = -1;
        long seq = 0;
        if (!StampShaped(line) || !ClaimOf(line, &worker, &seq) || worker < 0 ||
            worker >= workers) {
            problem("not a worker line: " + line);
            continue;
        }
        const std::string expected = WorkerLine(counter, worker, seq);
        if (line.compare(kStampLength, std::string::npos, expected, kStampLength) != 0) {
            problem("mixed line: " + line);
        } else if (seq != next[static_cast<std::size_t>(worker)]) {
            problem("out of order or lost before: " + line);
        } else {
            ++next[static_cast<std::size_t>(worker)];
        }
    }
    for (long n : next) {
        long found = n - kFirstSeq;
        if (found < perWorker) check.missing += perWorker - found;
        if (found > perWorker) problem("more lines than were written");
    }
    return check;
}

void ReportLines(benchmark::State& state, const LineCheck& check) {
    state.counters["checked"] = static_cast<double>(check.lines);
    state.counters["broken"] = static_cast<double>(check.broken);
    state.counters["missing"] = static_cast<double>(check.missing);
    if (!check.Whole()) {
        const std::string why = "lines lost or broken: " + check.firstProblem;
        state.SkipWithError(why.c_str());
    }
}

LineCheck CheckRepeatedMessage(const std::string& file, int skipHeaderLines, const char* path,
                               int line, const char* text, long expected) {
    LineCheck check;
    long previous = -1;
    for (const std::string& l : LinesAfter(ReadAll(file), skipHeaderLines, &check)) {
        const std::size_t kind = l.find(" ASSERT ");
        const long counter = kind == kStampLength ? std::atol(l.c_str() + kind + 8) : -1;
        const std::string wanted = LibraryLine(static_cast<int>(counter), path, line, text);
        const bool whole = StampShaped(l) && counter >= 0 &&
                           l.compare(kStampLength, std::string::npos, wanted, kStampLength) == 0;
        if (!whole || (previous >= 0 && counter != previous + 1)) {
            ++check.broken;
            if (check.firstProblem.empty()) check.firstProblem = "not the next message: " + l;
        }
        previous = counter;
    }
    CountMissing(expected, &check);
    return check;
}

LineCheck CheckIdenticalLines(const std::string& file, const std::string& line, long expected) {
    LineCheck check;
    for (const std::string& l : LinesAfter(ReadAll(file), 0, &check)) {
        if (l != line) {
            ++check.broken;
            if (check.firstProblem.empty()) check.firstProblem = "not the floor's line: " + l;
        }
    }
    CountMissing(expected, &check);
    return check;
}

}  // namespace qdbench
