// The real Linux box under test: Xvfb, xdotool and the dialog program's own arguments. Every
// process started here dies with this process (PR_SET_PDEATHSIG) and is waited for with a
// deadline, so that a failing or timed-out test leaves nothing running.
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files.h"

namespace e2e {

namespace {

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(start, colon - start) + "/" + program;
        if (!candidate.empty() && candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = colon + 1;
    }
    return false;
}

long long NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// In a forked child: dies with the test, and with SIGKILL if the test went before the prctl.
void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
}

// Kills and reaps a child that did not end in time.
void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs xdotool with these arguments on the display; its standard output in *out. False when it
// failed or took longer than the deadline (then it is killed).
bool Xdotool(const std::string& display, const std::vector<std::string>& args,
             std::string* out = nullptr, int deadlineMs = 20000) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    const std::string env = "DISPLAY=" + display;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        const int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        putenv(const_cast<char*>(env.c_str()));
        execvp("xdotool", pointers.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    const long long end = NowMs() + deadlineMs;
    bool open = pid > 0;
    while (open && NowMs() < end) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        open = n > 0 || (n < 0 && errno == EINTR);
    }
    close(fds[0]);
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (NowMs() >= end) {
            KillAndReap(pid);
            return false;
        }
        usleep(5000);
    }
    if (out != nullptr) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The arguments of a running process, from /proc.
std::vector<std::string> Arguments(const std::string& pid) {
    const std::string raw = qdtest::ReadFile("/proc/" + pid + "/cmdline");
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        start = end == std::string::npos ? raw.size() : end + 1;
    }
    return args;
}

// A label without its mnemonic mark (zenity's '_', kdialog's '&').
std::string Plain(const std::string& label) {
    std::string out;
    for (char c : label)
        if (c != '_' && c != '&') out += c;
    return out;
}

// The button set of box_driver.h for the labels in their order on the screen.
std::string ButtonSet(const std::vector<std::string>& labels) {
    std::string joined;
    for (const std::string& l : labels) joined += (joined.empty() ? "" : " ") + Plain(l);
    if (joined == "Abort Retry Ignore") return kAbortRetryIgnore;
    if (joined == "Yes No") return kYesNo;
    if (joined == "OK") return kOkOnly;
    return "(buttons " + joined + ")";
}

// zenity: --text=, --icon-name= and the extra buttons, its only buttons.
void ReadZenity(const std::vector<std::string>& args, Box* box, std::string* icon) {
    std::vector<std::string> labels;
    for (const std::string& a : args) {
        if (a.rfind("--text=", 0) == 0) box->text = a.substr(7);
        if (a.rfind("--icon-name=", 0) == 0) *icon = a.substr(12);
        if (a.rfind("--extra-button=", 0) == 0) labels.push_back(a.substr(15));
    }
    box->buttons = ButtonSet(labels);
}

// kdialog: the text follows the kind of box, the labels follow their options; a message box
// has OK alone.
void ReadKdialog(const std::vector<std::string>& args, Box* box, std::string* icon) {
    std::map<std::string, std::string> value;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) value[args[i]] = args[i + 1];
    *icon = value.count("--icon") != 0 ? value["--icon"] : "";
    if (value.count("--warningyesnocancel") != 0) {
        box->text = value["--warningyesnocancel"];
        box->buttons =
            ButtonSet({value["--yes-label"], value["--no-label"], value["--cancel-label"]});
    } else if (value.count("--yesno") != 0) {
        box->text = value["--yesno"];
        box->buttons = ButtonSet({value["--yes-label"], value["--no-label"]});
    } else {
        box->text = value["--msgbox"];
        box->buttons = kOkOnly;
    }
}

const char* KeyOf(Button button) {
    switch (button) {
        case Button::kOk: return "alt+o";
        case Button::kAbort: return "alt+a";
        case Button::kRetry: return "alt+r";
        case Button::kIgnore: return "alt+i";
        case Button::kYes: return "alt+y";
        case Button::kNo: return "alt+n";
        case Button::kClose: return "Escape";
    }
    return "Escape";
}

}  // namespace

std::string DesktopMissing(const std::string& dialogProgram) {
    std::string missing;
    for (const std::string& program : {std::string("Xvfb"), std::string("xdotool"), dialogProgram})
        if (!OnPath(program)) missing += (missing.empty() ? "" : ", ") + program;
    return missing.empty() ? ""
                           : "not installed: " + missing +
                                 " (Debian packages xvfb, xdotool, zenity or kdialog; "
                                 "tools/setup.sh installs the first three)";
}

XDisplay::XDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        DieWithParent(parent);
        fcntl(fds[1], F_SETFD, 0);
        const int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(none, STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    const long long end = NowMs() + 60000;
    while (pid_ > 0 && NowMs() < end && number.find('\n') == std::string::npos) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
        if (n > 0) number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (!number.empty() && number.find('\n') != std::string::npos)
        name_ = ":" + number.substr(0, number.find('\n'));
}

XDisplay::~XDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // lets it remove its socket and lock file
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(10000);
    }
    KillAndReap(pid_);
}

std::vector<unsigned long> BoxWindows(const std::string& display) {
    std::string out;
    std::vector<unsigned long> windows;
    // kdialog adds its own name to the title ("... — KDialog"). Exit status 1 is "none found".
    Xdotool(
        display,
        {"search", "--onlyvisible", "--name", std::string("^") + kBoxTitle + "($| \xe2\x80\x94 )"},
        &out);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const unsigned long id = std::strtoul(out.substr(start, end - start).c_str(), nullptr, 10);
        if (id != 0) windows.push_back(id);
        start = end + 1;
    }
    return windows;
}

long WindowProcess(const std::string& display, unsigned long window) {
    std::string pid;
    if (!Xdotool(display, {"getwindowpid", std::to_string(window)}, &pid)) return 0;
    return std::strtol(pid.c_str(), nullptr, 10);
}

bool ReadBox(long process, Box* box, std::string* icon) {
    const std::vector<std::string> args = Arguments(std::to_string(process));
    if (args.empty()) return false;
    icon->clear();
    const std::string program = args[0].substr(args[0].rfind('/') + 1);
    if (program == "zenity") {
        ReadZenity(args, box, icon);
    } else if (program == "kdialog") {
        ReadKdialog(args, box, icon);
    } else {
        return false;
    }
    return true;
}

void Press(const std::string& display, unsigned long window, Button button) {
    Xdotool(display, {"windowfocus", "--sync", std::to_string(window)});
    Xdotool(display, {"key", KeyOf(button)});
}

namespace {

// A value of xdotool's --shell output, "NAME=value" lines; -1 when missing.
long ShellValue(const std::string& out, const std::string& name) {
    const std::string key = name + "=";
    const std::size_t at = out.rfind(key, 0) == 0 ? 0 : out.find("\n" + key);
    if (at == std::string::npos) return -1;
    const std::size_t value = at + (at == 0 ? 0 : 1) + key.size();
    return std::strtol(out.c_str() + value, nullptr, 10);
}

bool ReadPlace(const std::string& display, unsigned long window, Rect* place) {
    std::string out;
    if (!Xdotool(display, {"getwindowgeometry", "--shell", std::to_string(window)}, &out))
        return false;
    const long x = ShellValue(out, "X"), y = ShellValue(out, "Y");
    const long width = ShellValue(out, "WIDTH"), height = ShellValue(out, "HEIGHT");
    if (width <= 0 || height <= 0) return false;
    *place = Rect{x, y, x + width, y + height};
    return true;
}

// The labels of a button set, in their order on the screen.
std::vector<std::string> LabelsOf(const std::string& buttons) {
    if (buttons == kAbortRetryIgnore) return {"Abort", "Retry", "Ignore"};
    if (buttons == kYesNo) return {"Yes", "No"};
    if (buttons == kOkOnly) return {"OK"};
    return {};
}

const char* LabelOf(Button button) {
    switch (button) {
        case Button::kOk: return "OK";
        case Button::kAbort: return "Abort";
        case Button::kRetry: return "Retry";
        case Button::kIgnore: return "Ignore";
        case Button::kYes: return "Yes";
        case Button::kNo: return "No";
        case Button::kClose: return "";
    }
    return "";
}

}  // namespace

bool WindowPlace(const std::string& display, unsigned long window, Rect* place, Rect* screen) {
    // The window may still be taking its size once it is mapped: read until it keeps it.
    Rect last;
    bool read = false;
    for (int i = 0; i < 20; ++i) {
        Rect now;
        if (!ReadPlace(display, window, &now)) return false;
        if (read && now.left == last.left && now.top == last.top && now.right == last.right &&
            now.bottom == last.bottom)
            break;
        last = now;
        read = true;
        usleep(100000);
    }
    std::string size;
    if (!Xdotool(display, {"getdisplaygeometry"}, &size)) return false;
    char* end = nullptr;
    const long width = std::strtol(size.c_str(), &end, 10);
    const long height = std::strtol(end, nullptr, 10);
    *place = last;
    *screen = Rect{0, 0, width, height};
    return width > 0 && height > 0;
}

bool Click(const std::string& display, unsigned long window, const Rect& place,
           const std::string& buttons, Button button) {
    if (button == Button::kClose) {
        Press(display, window, button);
        return true;
    }
    const std::vector<std::string> labels = LabelsOf(buttons);
    std::size_t fromRight = labels.size();
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == LabelOf(button)) fromRight = labels.size() - 1 - i;
    if (fromRight == labels.size()) return false;
    // zenity (GTK 3, its default theme) lines its buttons up at the window's lower right, 8 px
    // from the edges, each 85 px wide and 34 high, 5 px apart: these points lie inside each
    // for widths from 75 to 95 px. Absolute points: the pointer cannot leave the screen, so a
    // button off it is never hit.
    const long x = place.right - 50 - 90 * static_cast<long>(fromRight);
    const long y = place.bottom - 24;
    return Xdotool(display,
                   {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

}  // namespace e2e
