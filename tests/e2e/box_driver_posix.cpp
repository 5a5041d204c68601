// BoxDriver on POSIX: the child runs on a pseudo-terminal that is its controlling terminal, this
// process reads each box from the terminal and types the answer's first letter and Enter. As
// the debugger it traces the child (PTRACE_TRACEME before exec) and counts the breakpoint traps
// raised in it, then leaves, so the child runs on untraced.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "box_driver.h"
#include "child.h"

namespace e2e {

namespace {

const char* const kButtonSets[] = {kAbortRetryIgnore, kYesNo, kOkOnly};

// What a person types for each button: the first letter and Enter; closing is end of input.
std::string Typed(Button button) {
    switch (button) {
        case Button::kOk: return "o\n";
        case Button::kAbort: return "a\n";
        case Button::kRetry: return "r\n";
        case Button::kIgnore: return "i\n";
        case Button::kYes: return "y\n";
        case Button::kNo: return "n\n";
        case Button::kClose: return "\x04";
    }
    return "\x04";
}

// The next box whose prompt appears at or after from: title line, text, then the prompt and
// "? ". *end is set past the prompt.
bool NextBox(const std::string& t, std::size_t from, Box* box, std::size_t* end) {
    std::size_t best = std::string::npos;
    const char* which = nullptr;
    for (const char* set : kButtonSets) {
        std::size_t at = t.find(std::string(set) + "? ", from);
        if (at < best) {
            best = at;
            which = set;
        }
    }
    if (which == nullptr) return false;
    const std::string title = std::string(kBoxTitle) + "\n";
    std::size_t head = t.rfind(title, best);
    if (head == std::string::npos || head < from) {
        box->text = "(box without the library's title)";
    } else {
        std::size_t start = head + title.size();
        box->text = t.substr(start, best - start);
        if (!box->text.empty() && box->text.back() == '\n') box->text.pop_back();
    }
    box->buttons = which;
    *end = best + std::strlen(which) + 2;
    return true;
}

void SetEnvPair(const std::string& pair) {
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos) setenv(pair.substr(0, eq).c_str(), pair.c_str() + eq + 1, 1);
}

[[noreturn]] void ExecChild(const Launch& l, const std::string& filter) {
    if (l.debugger && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(120);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv(qdtest::kChildVariable, "1", 1);
    for (const std::string& pair : l.env) SetEnvPair(pair);
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(121);
    if (l.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(122);
    }
    const char* argv[] = {l.exe.c_str(), filter.c_str(), "--gtest_color=no", nullptr};
    execv(l.exe.c_str(), const_cast<char* const*>(argv));
    _exit(127);
}

// Starts the child; *out receives its terminal (or its standard output and error).
pid_t Start(const Launch& l, int* out) {
    const std::string filter = qdtest::CurrentTestFilter();
    fflush(nullptr);
    if (l.terminal) {
        pid_t pid = forkpty(out, nullptr, nullptr, nullptr);
        if (pid == 0) ExecChild(l, filter);
        return pid;
    }
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        ExecChild(l, filter);
    }
    close(fds[1]);
    *out = fds[0];
    return pid;
}

// The tracer's side of one stop of the child. Returns false once it has left the child.
bool OnStop(pid_t pid, int status, bool* sawExec, Outcome* o) {
    const int sig = WSTOPSIG(status);
    if (sig != SIGTRAP) {
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
        return true;
    }
    if (!*sawExec || (status >> 16) == PTRACE_EVENT_EXEC) {
        // The trap of exec itself; further execs (a sanitizer may re-exec) are told apart.
        *sawExec = true;
        ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)));
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        return true;
    }
    ++o->traps;  // the break: swallow the trap and leave, as a debugger that resumes would
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return false;
}

// Stops the child, leaves it, and lets it run on untraced.
void Detach(pid_t pid) {
    kill(pid, SIGSTOP);
    int status;
    while (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
        if (WSTOPSIG(status) == SIGSTOP) {
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);  // the stop is dropped
            return;
        }
        ptrace(PTRACE_CONT, pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads what is there within ms; false at end of output.
bool ReadSome(int fd, int ms, std::string* t) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, ms);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // EIO once the terminal's last user has gone
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') t->push_back(buf[i]);
    return true;
}

void Type(int fd, const std::string& text) {
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

}  // namespace

Outcome RunAnswering(const Launch& l) {
    Outcome o;
    int out = -1;
    pid_t pid = Start(l, &out);
    if (pid < 0) return o;
    bool traced = l.debugger, sawExec = false, exited = false, open = true;
    std::size_t pos = 0, next = 0;
    const time_t deadline = time(nullptr) + 90;
    while (open || !exited) {
        if (open) open = ReadSome(out, 20, &o.transcript);
        Box box;
        std::size_t end;
        while (NextBox(o.transcript, pos, &box, &end)) {
            pos = end;
            if (next < l.answers.size()) {
                if (l.detachBeforeLast && traced && next + 1 == l.answers.size()) {
                    Detach(pid);
                    traced = false;
                }
                o.boxes.push_back(box);
                Type(out, Typed(l.answers[next++]));
            } else {
                ++o.extraBoxes;
                Type(out, Typed(Button::kClose));
            }
        }
        int status;
        if (!exited && waitpid(pid, &status, WNOHANG | __WALL) == pid) {
            if (WIFSTOPPED(status)) {
                traced = OnStop(pid, status, &sawExec, &o) && traced;
            } else {
                exited = true;
                o.status = DecodeStatus(status);
            }
        }
        if (!open && !exited) usleep(10000);
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, __WALL);
            o.status = -1;
            break;
        }
    }
    close(out);
    return o;
}

}  // namespace e2e
