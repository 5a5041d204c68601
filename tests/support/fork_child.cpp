// Forked children of the POSIX tests, and reading a child's output up to a text.
#include "fork_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

namespace qdtest {

namespace {

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A child must never return into the test runner, not even by an exception.
[[noreturn]] void RunChildBody(const std::function<int()>& body) {
    try {
        _exit(body());
    } catch (...) {
        _exit(98);
    }
}

}  // namespace

int RunInChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) RunChildBody(body);
    return Wait(pid);
}

int RunInChildCapturingStderr(const std::function<int()>& body, std::string* err) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        RunChildBody(body);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) err->append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    return Wait(pid);
}

ForkedHolder::ForkedHolder(const std::function<bool()>& take) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A session and process group of its own: a holder that the test stops must stay
        // stopped, and alive, until the test ends it. In the group of the test runner it would
        // be hung up (SIGHUP, then SIGCONT) by the kernel as soon as that group was orphaned,
        // when whatever started the run lets go of it while the holder is stopped.
        setsid();
        close(fds[0]);
        alarm(120);
        bool taken = false;
        try {
            taken = take();
        } catch (...) {
            _exit(98);
        }
        if (!taken) _exit(1);
        (void)!write(fds[1], "r", 1);
        for (;;) pause();
    }
    close(fds[1]);
    ready_ = fds[0];
}

ForkedHolder::~ForkedHolder() {
    if (pid_ > 0 && !reaped_) Kill();
    if (ready_ >= 0) close(ready_);
}

bool ForkedHolder::WaitReady(int ms) {
    if (saidReady_) return true;
    if (ready_ < 0) return false;
    struct pollfd pfd = {ready_, POLLIN, 0};
    int n;
    while ((n = poll(&pfd, 1, ms)) < 0 && errno == EINTR) {
    }
    char c = 0;
    saidReady_ = n > 0 && read(ready_, &c, 1) == 1 && c == 'r';
    return saidReady_;
}

void ForkedHolder::Stop() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGSTOP);
}

void ForkedHolder::Continue() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGCONT);
}

int ForkedHolder::Kill() {
    if (pid_ <= 0 || reaped_) return status_;
    kill(pid_, SIGKILL);
    status_ = Wait(pid_);
    reaped_ = true;
    return status_;
}

int RunUnprivileged(const std::function<int()>& body) {
    return RunInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        return body();
    });
}

int RunCommand(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    const int status = Wait(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildOutcome() {
    std::fflush(nullptr);
    return ::testing::Test::HasFailure() ? 1 : 0;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

bool ReadUntil(int fd, const std::string& needle, int count, std::string* seen, int seconds) {
    auto occurrences = [&] {
        int n = 0;
        for (std::size_t p = seen->find(needle); p != std::string::npos;
             p = seen->find(needle, p + needle.size()))
            ++n;
        return n;
    };
    while (occurrences() < count) {
        struct pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, seconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen->append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace qdtest
