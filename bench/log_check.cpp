// Whole-line checks of the files the cases write, each line read with the library's own reader.
#include "log_check.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "QDDebugApi.h"
#include "crew.h"
#include "floor.h"
#include "formats/log_line.h"

namespace qdbench {

namespace {

// The fields of one line as the library writes it on POSIX: nothing after the text (a CR
// before the LF would be taken away by the reader, and is no line of this platform).
bool ReadLine(const std::string& line, qd::LogLineFields* fields) {
    std::string_view text = line;
    std::string_view first;
    return line.size() >= 2 && line[line.size() - 2] != '\r' && qd::TakeLogLine(&text, &first) &&
           text.empty() && qd::ParseLogLine(first, fields);
}

// The assertion with this counter, path, line and text, whatever its date and time.
bool IsAssertion(const qd::LogLineFields& f, int counter, std::string_view path, int line,
                 std::string_view text) {
    return f.kind == KIND_ASSERT && f.counter == counter && f.path == path && f.line == line &&
           f.hasText && f.text == text;
}

// The worker and sequence number a line claims; false when it names none.
bool ClaimOf(const qd::LogLineFields& f, int* worker, long* seq) {
    const std::string path(f.path);
    const std::size_t w = path.find("worker");
    if (w == std::string::npos) return false;
    *worker = std::atoi(path.c_str() + w + 6);
    *seq = f.line;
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
        qd::LogLineFields f{};
        if (!ReadLine(line, &f) || !ClaimOf(f, &worker, &seq) || worker < 0 || worker >= workers) {
            problem("not a worker line: " + line);
            continue;
        }
        if (!IsAssertion(f, counter, WorkerPath(worker), static_cast<int>(seq), kWorkerText)) {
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
        qd::LogLineFields f{};
        const bool read = ReadLine(l, &f);
        const long counter = read ? f.counter : -1;
        const bool whole = read && counter >= 0 && IsAssertion(f, f.counter, path, line, text);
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
