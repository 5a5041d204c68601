// Helpers of the POSIX backend tests.
#include "support.h"

#include "child.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qdtest {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);  // tests make folders read-only; the owner may always chmod
    // remove() takes files and empty folders alike; a nonzero result stops the walk that called
    // it.
    return remove(path);
}

int MakeWritable(const char* path, const struct stat* st, int type, struct FTW*) {
    // A folder that cannot be read is reported as FTW_DNR instead of FTW_D, so both types get
    // their mode back.
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    (void)st;
    return 0;
}

// The library's lock objects of each folder of the case go with it.
int RemoveLockObjectsOf(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D) RemoveLockObjects(path);
    return 0;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

void TempDirTest::SetUp() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the final name over the X's,
    // hence the writable string.
    std::string tmpl = std::string(base != nullptr && base[0] ? base : "/tmp") + "/qdposix.XXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
}

void TempDirTest::TearDown() {
    // The order matters: folders are made accessible first, lock objects go while their folders
    // can still be walked, and FTW_DEPTH then removes contents before the folder holding them.
    // FTW_PHYS keeps the walks from descending through symbolic links.
    nftw(dir_.c_str(), MakeWritable, 16, FTW_PHYS);
    nftw(dir_.c_str(), RemoveLockObjectsOf, 16, FTW_PHYS);
    nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// A child must never return into the test runner, not even by an exception.
[[noreturn]] void RunChildBody(const std::function<int()>& body) {
    try {
        // _exit skips the exit handlers and stdio buffers inherited from the test runner.
        _exit(body());
    } catch (...) {
        _exit(98);
    }
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) RunChildBody(body);
    return Wait(pid);
}

int RunInChildCapturingStderr(const std::function<int()>& body, std::string* err) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        RunChildBody(body);
    }
    // While the parent holds a write end open, the read loop below never sees end of file.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before the wait, since a child blocked on a full pipe would never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) err->append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    return Wait(pid);
}

// A child killed by a signal, such as alarm's, matches no code.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

int RunUnprivileged(const std::function<int()>& body) {
    return RunInChild([&] {
        // The group goes first: after setuid the process may no longer change it. Status 99 marks
        // a failed switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        return body();
    });
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool ReadUntil(int fd, const std::string& needle, int count, std::string* seen, int seconds) {
    // Counts over all of *seen, so earlier text counts and a needle split between two reads is
    // found.
    auto occurrences = [&] {
        int n = 0;
        for (std::size_t p = seen->find(needle); p != std::string::npos;
             p = seen->find(needle, p + needle.size()))
            ++n;
        return n;
    };
    while (occurrences() < count) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // The timeout starts anew with each wait for data.
        int ready = poll(&pfd, 1, seconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace qdtest
