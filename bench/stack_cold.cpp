// The first call stack of a process, which pays for reading the symbol information (loading
// libdw, opening and mapping the modules and their debug files), and what that information
// holds afterwards; beside it, what the alternatives weighed against libdw cost for the same
// 16 addresses: the loader's dynamic symbols (dladdr), and an addr2line or llvm-symbolizer
// process. One measurement a process, in a fresh folder (placement.h); tools/bench.sh runs it
// several times and gives the spread. Prints one line of name=value pairs.
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "library_setup.h"
#include "placement.h"

extern char** environ;

namespace {

constexpr int kFrames = 16;
constexpr int kWarmRuns = 101;

using Clock = std::chrono::steady_clock;

long long Ns(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long long HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n - 3;  // ".", ".." and the directory's own
}

int Depth() {
    void* frames[64];
    return backtrace(frames, 64);
}

struct Measure {
    long long coldNs = 0, warmNs = 0, dladdrNs = 0, addr2lineNs = -1, llvmNs = -1;
    long long heap = 0;
    long rssKb = 0;
    int fds = 0;
    int frames = 0;
};

// Runs a symbolizer on this program's addresses, as qddiag would, and returns its time.
long long SpawnNs(const char* tool, const std::vector<std::string>& fixed,
                  const std::vector<void*>& addresses) {
    if (access(tool, X_OK) != 0) return -1;
    std::vector<std::string> args = fixed;
    for (void* a : addresses) {
        char text[24];
        std::snprintf(text, sizeof text, "%p", a);
        args.push_back(text);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed == 0) waitpid(pid, &status, 0);
    return failed == 0 ? Ns(start, Clock::now()) : -1;
}

__attribute__((noinline)) void Report(Measure* m) {
    const long rss = ResidentKb();
    const long long heap = HeapBytes();
    const int fds = OpenDescriptors();
    auto start = Clock::now();
    QDDebugLine("/src/app/views/view.cpp", 42, "selection.size() <= document.size()", KIND_ASSERT);
    m->coldNs = Ns(start, Clock::now());
    m->heap = HeapBytes() - heap;
    m->rssKb = ResidentKb() - rss;
    m->fds = OpenDescriptors() - fds;
    std::vector<long long> warm;
    for (int i = 0; i < kWarmRuns; ++i) {
        start = Clock::now();
        QDDebugLine("/src/app/views/view.cpp", 42, "selection.size() <= document.size()",
                    KIND_ASSERT);
        warm.push_back(Ns(start, Clock::now()));
    }
    std::nth_element(warm.begin(), warm.begin() + kWarmRuns / 2, warm.end());
    m->warmNs = warm[kWarmRuns / 2];

    // The alternatives, on the same addresses (the return addresses of this stack).
    std::vector<void*> addresses(64);
    addresses.resize(static_cast<std::size_t>(backtrace(addresses.data(), 64)));
    m->frames = static_cast<int>(addresses.size());
    start = Clock::now();
    int named = 0;
    for (void* a : addresses) {
        Dl_info info;
        if (dladdr(static_cast<char*>(a) - 1, &info) != 0 && info.dli_sname != nullptr) ++named;
    }
    m->dladdrNs = Ns(start, Clock::now());
    (void)named;
    m->addr2lineNs =
        SpawnNs("/usr/bin/addr2line", {"addr2line", "-f", "-C", "-e", "/proc/self/exe"}, addresses);
    m->llvmNs =
        SpawnNs("/usr/bin/llvm-symbolizer",
                {"llvm-symbolizer", "--obj=/proc/self/exe", "--output-style=GNU"}, addresses);
}

__attribute__((noinline)) void AtDepth(int frames, Measure* m) {
    if (Depth() < frames) {
        AtDepth(frames, m);
    } else {
        Report(m);
    }
    asm volatile("" ::: "memory");  // no tail call: every level keeps its frame
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    if (qdbench::RunPlacedCopy(argc, argv, &status)) return status;
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile({"DIAGNOSTIC_STACK=1"}), true, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    Measure m;
    AtDepth(kFrames, &m);
    const std::vector<std::string> lines = qdbench::LogMessageLines();
    int frameLines = 0;
    for (std::size_t i = 1; i < lines.size() && lines[i].compare(0, 5, "    #") == 0; ++i)
        ++frameLines;
    std::printf(
        "cold_ns=%lld warm_ns=%lld heap_bytes=%lld rss_kb=%ld fds=%d frames=%d dladdr_ns=%lld "
        "addr2line_ns=%lld llvm_symbolizer_ns=%lld\n",
        m.coldNs, m.warmNs, m.heap, m.rssKb, m.fds, frameLines, m.dladdrNs, m.addr2lineNs,
        m.llvmNs);
    return frameLines == kFrames ? 0 : 2;
}
