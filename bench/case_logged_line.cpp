// Case 3: an assertion logged in mode 1 through QDDebugLine (lock, count, line lists, format,
// log guard, date and time, the check of the held log, one write), against the floor:
// open(O_APPEND), one write of the same bytes, close. Both check every line they wrote.
//
// The same beside a busy folder: between two lines another file in the log's folder is written
// and closed, as a program working beside the logging one would. Both sides write that file the
// same way, each in the folder of the file it appends to (the floor's file lies in a folder of
// its own), so the ratio shows what the neighbour's writes cost the line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "QDDebugApi.h"
#include "floor.h"
#include "library_setup.h"
#include "log_check.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";
const char kNeighbourText[] = "a neighbour's record, rewritten in place between two lines\n";

void LoggedLine(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile(), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) QDDebugLine(kPath, kLine, kText, KIND_ASSERT);
    qdbench::ReportLines(
        state, qdbench::CheckRepeatedMessage(qdbench::InDirectory("QDDIAGNOSTIC.TXT"), 3, kPath,
                                             kLine, kText, static_cast<long>(state.iterations())));
}

void Floor(benchmark::State& state) {
    const std::string path = qdbench::PeerFile("floor.txt");
    qdbench::TruncateFile(path.c_str());
    // A five-digit counter, as the library's lines have after their first 10000 messages.
    const std::string line = qdbench::LibraryLine(12345, kPath, kLine, kText);
    for (auto _ : state) qdbench::AppendLine(path.c_str(), line.data(), line.size());
    qdbench::ReportLines(
        state, qdbench::CheckIdenticalLines(path, line, static_cast<long>(state.iterations())));
}

// The neighbour's write: its file in the log's folder opened, rewritten from its start and
// closed, so that it keeps its size.
bool WriteNeighbour(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::size_t size = sizeof kNeighbourText - 1;
    const bool ok = pwrite(fd, kNeighbourText, size, 0) == static_cast<ssize_t>(size);
    return close(fd) == 0 && ok;
}

// The neighbour's file holds its record once, as it should after every rewrite.
bool NeighbourIsWhole(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[sizeof kNeighbourText + 8];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return n == static_cast<ssize_t>(sizeof kNeighbourText - 1) &&
           std::memcmp(buf, kNeighbourText, sizeof kNeighbourText - 1) == 0;
}

void BusyFolderLibrary(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile(), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string neighbour = qdbench::InDirectory("neighbour.dat");
    bool written = true;
    for (auto _ : state) {
        QDDebugLine(kPath, kLine, kText, KIND_ASSERT);
        written = WriteNeighbour(neighbour.c_str()) && written;
    }
    if (!written || !NeighbourIsWhole(neighbour.c_str())) {
        state.SkipWithError("the neighbour's file was not written whole");
        return;
    }
    qdbench::ReportLines(
        state, qdbench::CheckRepeatedMessage(qdbench::InDirectory("QDDIAGNOSTIC.TXT"), 3, kPath,
                                             kLine, kText, static_cast<long>(state.iterations())));
}

void BusyFolderFloor(benchmark::State& state) {
    const std::string path = qdbench::PeerFile("floor.txt");
    qdbench::TruncateFile(path.c_str());
    const std::string neighbour = qdbench::PeerFile("neighbour.dat");
    const std::string line = qdbench::LibraryLine(12345, kPath, kLine, kText);
    bool written = true;
    for (auto _ : state) {
        qdbench::AppendLine(path.c_str(), line.data(), line.size());
        written = WriteNeighbour(neighbour.c_str()) && written;
    }
    if (!written || !NeighbourIsWhole(neighbour.c_str())) {
        state.SkipWithError("the neighbour's file was not written whole");
        return;
    }
    qdbench::ReportLines(
        state, qdbench::CheckIdenticalLines(path, line, static_cast<long>(state.iterations())));
}

}  // namespace

BENCHMARK(LoggedLine)->Name("3_logged_line/library");
BENCHMARK(Floor)->Name("3_logged_line/baseline");
BENCHMARK(BusyFolderLibrary)->Name("3_busy_folder/library");
BENCHMARK(BusyFolderFloor)->Name("3_busy_folder/baseline");
