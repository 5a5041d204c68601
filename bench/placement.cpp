// Placement of the bench program: a copy in a fresh directory, run in its own session, with a
// log guard of its own.
#include "placement.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qdbench {

namespace {

const char kPlacedVariable[] = "QD_BENCH_PLACED";
const char kGuardVariable[] = "QD_BENCH_GUARD";
const char kProgramName[] = "qd_bench";

pid_t g_child = -1;

bool CopyFile(const char* from, const char* to, mode_t mode) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool ok = out >= 0;
    char buf[1 << 16];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void RemoveTree(const std::string& dir) {
    nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The copy runs in another session, which the terminal's signals do not reach: pass them on.
void ForwardSignal(int signal) {
    if (g_child > 0) kill(g_child, signal);
}

// The library's log guard is one per log, named by the identity of the log's folder: the copy's
// fresh folder gives it a guard no other program uses, so nobody else's logging shows in the
// figures.
const char* PrivateGuard() {
    return "the slot of the case's own fresh folder in the user's lock object (shared with another "
           "log only when that log's folder has the same slot, 1 in 255)";
}

[[noreturn]] void ExecCopy(const std::string& dir, const std::string& copy, char** argv) {
    setenv(kGuardVariable, PrivateGuard(), 1);
    setsid();
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv(kPlacedVariable, dir.c_str(), 1);
    argv[0] = const_cast<char*>(copy.c_str());
    execv(copy.c_str(), argv);
    std::perror("qd_bench: exec of the placed copy");
    _exit(127);
}

}  // namespace

bool RunPlacedCopy(int /*argc*/, char** argv, int* status) {
    if (std::getenv(kPlacedVariable) != nullptr) return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/qd-bench.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("qd_bench: mkdtemp");
        *status = 1;
        return true;
    }
    const std::string dir = pattern;
    const std::string copy = dir + "/" + kProgramName;
    if (!CopyFile("/proc/self/exe", copy.c_str(), 0755)) {
        std::perror("qd_bench: copying the program");
        RemoveTree(dir);
        *status = 1;
        return true;
    }
    std::fflush(nullptr);
    g_child = fork();
    if (g_child == 0) ExecCopy(dir, copy, argv);
    signal(SIGINT, ForwardSignal);
    signal(SIGTERM, ForwardSignal);
    int wstatus = 0;
    while (g_child > 0 && waitpid(g_child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    *status = g_child < 0            ? 1
              : WIFEXITED(wstatus)   ? WEXITSTATUS(wstatus)
              : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                     : 1;
    if (std::getenv("QD_BENCH_KEEP") != nullptr) {
        std::fprintf(stderr, "qd_bench: kept %s\n", dir.c_str());
    } else {
        RemoveTree(dir);
    }
    return true;
}

const char* GuardPlacement() {
    const char* placement = std::getenv(kGuardVariable);
    return placement != nullptr ? placement : "unknown";
}

}  // namespace qdbench
