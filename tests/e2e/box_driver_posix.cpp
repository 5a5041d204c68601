// BoxDriver on POSIX: the child runs on a pseudo-terminal that is its controlling terminal, this
// process reads each box from the terminal and types the answer's first letter and Enter; or
// the child runs without a terminal on an X display of its own, and this process finds each
// box's window by its title and presses the answer's button (desktop.h). As
// the debugger it traces the child (PTRACE_TRACEME before exec) and counts the breakpoint traps
// raised in it, then leaves, so the child runs on untraced.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <set>
#include <utility>

#include "box_driver.h"
#include "child.h"
#include "desktop.h"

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

[[noreturn]] void ExecChild(const Launch& l, const std::string& filter, pid_t parent) {
    // A test that dies (a deadline of ctest's) takes the child along, and the child its boxes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(123);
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
    const pid_t parent = getpid();
    fflush(nullptr);
    if (l.terminal && l.desktop.empty()) {
        pid_t pid = forkpty(out, nullptr, nullptr, nullptr);
        if (pid == 0) ExecChild(l, filter, parent);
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
        ExecChild(l, filter, parent);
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

// Attaches to the running child as gdb -p does, without stopping it.
bool Attach(pid_t pid) {
    return ptrace(PTRACE_SEIZE, pid, nullptr,
                  reinterpret_cast<void*>(static_cast<long>(PTRACE_O_EXITKILL))) == 0;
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

// A box that has come up, with where it is: the window on the desktop, 0 on the terminal.
struct Seen {
    Box box;
    unsigned long window;
};

// The boxes that have come up on the terminal since *pos.
void LookAtTerminal(const std::string& transcript, std::size_t* pos, std::vector<Seen>* seen) {
    Box box;
    std::size_t end;
    while (NextBox(transcript, *pos, &box, &end)) {
        *pos = end;
        seen->push_back({box, 0});
    }
}

// The box windows that have come up on the display and were not seen before. A window whose
// process or arguments cannot be read is on its way out (its program has ended): it is left
// for the next look, which no longer finds it.
void LookAtDesktop(const std::string& display, std::set<std::pair<unsigned long, long>>* known,
                   std::vector<Seen>* seen) {
    for (unsigned long window : BoxWindows(display)) {
        const long process = WindowProcess(display, window);
        Seen s = {Box(), window};
        if (process == 0 || known->count({window, process}) != 0 ||
            !ReadBox(process, &s.box, &s.box.icon))
            continue;
        known->insert({window, process});
        seen->push_back(s);
    }
}

void Answer(int terminal, const std::string& display, const Seen& box, Button button, bool click) {
    if (box.window == 0) {
        Type(terminal, Typed(button));
    } else if (click) {
        Click(display, box.window, box.box.window, box.box.buttons, button);
    } else {
        Press(display, box.window, button);
    }
}

// The box windows still up once the child has gone, after they had time to go.
int WindowsLeft(const std::string& display) {
    std::size_t left = 0;
    for (int i = 0; i < 300; ++i) {
        left = BoxWindows(display).size();
        if (left == 0) break;
        usleep(100000);
    }
    return static_cast<int>(left);
}

// The child's PATH when the box must be kdialog's although zenity is installed: a folder that
// holds kdialog alone.
std::string PathWithOnly(const std::string& program) {
    const std::string dir = qdtest::FreshDir("path-" + program);
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(start, colon - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            if (symlink(candidate.c_str(), (dir + program).c_str()) != 0) break;
            return dir;
        }
        start = colon + 1;
    }
    return dir;
}

}  // namespace

Outcome RunAnswering(const Launch& launch) {
    Outcome o;
    Launch l = launch;
    std::unique_ptr<XDisplay> x;
    if (!l.desktop.empty()) {
        x.reset(new XDisplay());
        if (x->name().empty()) {
            o.transcript = "Xvfb did not start";
            return o;
        }
        l.env.push_back("DISPLAY=" + x->name());
        if (l.desktop != "zenity") l.env.push_back("PATH=" + PathWithOnly(l.desktop));
    }
    const std::string display = x ? x->name() : std::string();
    int out = -1;
    pid_t pid = Start(l, &out);
    if (pid < 0) return o;
    bool traced = l.debugger, sawExec = false, exited = false, open = true, killed = false;
    std::size_t pos = 0, next = 0;
    int count = 0;
    std::set<std::pair<unsigned long, long>> known;
    const time_t deadline = time(nullptr) + 90;
    while (open || !exited) {
        if (open) open = ReadSome(out, display.empty() ? 20 : 100, &o.transcript);
        std::vector<Seen> seen;
        if (display.empty()) {
            LookAtTerminal(o.transcript, &pos, &seen);
        } else if (!exited && !killed) {
            LookAtDesktop(display, &known, &seen);
        }
        for (Seen& box : seen) {
            if (box.window != 0) WindowPlace(display, box.window, &box.box.window, &box.box.screen);
            if (count++ == l.killAtBox) {
                o.boxes.push_back(box.box);
                kill(pid, SIGKILL);
                killed = true;
            } else if (next < l.answers.size()) {
                if (l.detachBeforeLast && traced && next + 1 == l.answers.size()) {
                    Detach(pid);
                    traced = false;
                }
                if (l.attachBeforeLast && !traced && next + 1 == l.answers.size()) {
                    traced = Attach(pid);
                    sawExec = true;  // the next trap is a break, not the exec's
                }
                o.boxes.push_back(box.box);
                if (l.whileUp) l.whileUp(next);
                Answer(out, display, box, l.answers[next++], l.click);
            } else {
                ++o.extraBoxes;
                Answer(out, display, box, Button::kClose, false);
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
    if (!display.empty()) o.windowsLeft = WindowsLeft(display);
    return o;
}

}  // namespace e2e
