// The message box of the POSIX backend. In order of preference: a prompt on the controlling
// terminal, a graphical helper (zenity or kdialog) when a display is there, or a note on standard
// error with the harmless answer (Ignore, No or OK), so that a process without any screen is
// never stopped, let alone killed, by a box nobody can see.
//
// A process running with raised privileges (a setuid or setgid program, or one with file
// capabilities: AT_SECURE) never looks at its environment here: the caller's PATH and DISPLAY
// would choose the program it starts. Its box goes to the terminal or to standard error.
#include "platform/posix/message_box.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qd {
namespace platform {

namespace {

struct Choice {
    char letter;  // upper case
    int id;
};

struct Buttons {
    const char* prompt;
    Choice choices[3];
    int count;
    int fallback;  // the answer when nobody can answer: never the one that ends the process
};

const Buttons kOkButtons = {"[O]K", {{'O', kIdOk}}, 1, kIdOk};
const Buttons kYesNoButtons = {"[Y]es [N]o", {{'Y', kIdYes}, {'N', kIdNo}}, 2, kIdNo};
const Buttons kAbortRetryIgnoreButtons = {
    "[A]bort [R]etry [I]gnore", {{'A', kIdAbort}, {'R', kIdRetry}, {'I', kIdIgnore}}, 3, kIdIgnore};

const Buttons& ButtonsFor(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return kAbortRetryIgnoreButtons;
        case kMbYesNo: return kYesNoButtons;
        default: return kOkButtons;
    }
}

const char* NonNull(const char* s) { return s != nullptr ? s : ""; }

void WriteAll(int fd, const std::string& text) { posix::WriteFully(fd, text.data(), text.size()); }

// The length of the well-formed UTF-8 sequence of two to four bytes at s (the shortest form
// of a code point up to U+10FFFF, no surrogate), or 0.
std::size_t Utf8SequenceLength(const unsigned char* s) {
    const unsigned char lead = s[0];
    auto tail = [&](std::size_t i, unsigned char low, unsigned char high) {
        return s[i] >= low && s[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The text as it may go to a terminal: every control character but the newline becomes '?',
// so that a message cannot send the terminal escape or control sequences. That is the C0
// controls (tab included) and DEL, and the C1 controls both as the UTF-8 encodings of
// U+0080..U+009F, which a UTF-8 terminal obeys, and as single bytes 0x80..0x9F, which an 8-bit
// terminal obeys. Other UTF-8 characters pass whole, and other bytes as they are.
std::string Printable(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(NonNull(text));
    std::string out;
    for (std::size_t i = 0; s[i] != '\0';) {
        const unsigned char u = s[i];
        const std::size_t n = u >= 0x80 ? Utf8SequenceLength(s + i) : 0;
        if (n == 2 && u == 0xC2 && s[i + 1] <= 0x9F) {
            out += '?';
        } else if (n > 0) {
            out.append(reinterpret_cast<const char*>(s + i), n);
        } else {
            const bool control = (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F);
            out += control ? '?' : static_cast<char>(u);
        }
        i += n > 0 ? n : 1;
    }
    return out;
}

// Whether the process runs with raised privileges, which its environment must not steer.
bool SecureExecution() { return posix::Sys().getauxval(AT_SECURE) != 0; }

// ---- Terminal --------------------------------------------------------------------------------

// One line without its newline; false at end of file or on a read error.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    for (;;) {
        char c;
        ssize_t n = posix::RetryOnSignal(posix::Sys().read, fd, static_cast<void*>(&c), 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line->size() < 4096) line->push_back(c);
    }
}

// The button a typed line chooses: one letter in either case, blanks around it allowed; Enter
// alone chooses OK when that is the only button. 0 when the line chooses nothing.
int AnswerFor(const Buttons& buttons, const std::string& line) {
    std::string word;
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') word.push_back(c);
    if (word.empty()) return buttons.count == 1 ? buttons.choices[0].id : 0;
    if (word.size() != 1) return 0;
    char upper =
        (word[0] >= 'a' && word[0] <= 'z') ? static_cast<char>(word[0] - 'a' + 'A') : word[0];
    for (int i = 0; i < buttons.count; ++i)
        if (buttons.choices[i].letter == upper) return buttons.choices[i].id;
    return 0;
}

int AskOnTerminal(int tty, const char* text, const char* title, const Buttons& buttons) {
    WriteAll(tty, "\n" + Printable(title) + "\n" + Printable(text) + "\n");
    const std::string prompt = std::string(buttons.prompt) + "? ";
    std::string line;
    for (;;) {
        WriteAll(tty, prompt);
        if (!ReadLine(tty, &line)) {
            WriteAll(tty, "\n");
            return buttons.fallback;
        }
        if (int id = AnswerFor(buttons, line)) return id;
    }
}

// ---- Graphical helper ------------------------------------------------------------------------

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool FindOnPath(const char* program, std::string* found) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (posix::Sys().access(candidate.c_str(), X_OK) == 0) {
            *found = candidate;
            return true;
        }
        start = colon + 1;
    }
    return false;
}

// The helper runs under /bin/sh, which waits for it and writes its exit status to a pipe of
// its own (descriptor 3, which the helper itself does not get). So the status arrives even when
// the caller ignores SIGCHLD or reaps every child in a handler, which would leave waitpid()
// nothing to report; the shell gets SIGCHLD at its default, for its own wait. The caller's
// dispositions are left as they are. Nothing of the text reaches the shell's command line:
// program and arguments are its positional parameters.
const char kWaitScript[] = "\"$@\" 3>&-; echo $? >&3";
// The shell's status for a program that could not be run at all.
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;

void ReadAll(int fd, std::string* out) {
    char chunk[512];
    ssize_t n;
    while ((n = posix::RetryOnSignal(posix::Sys().read, fd, static_cast<void*>(chunk),
                                     sizeof chunk)) > 0)
        out->append(chunk, static_cast<std::size_t>(n));
}

// The helper's exit status from the shell's report, -1 when there is none.
int ParseStatus(const std::string& report) {
    char* end = nullptr;
    const long code = std::strtol(report.c_str(), &end, 10);
    if (end == report.c_str() || *end != '\n' || code < 0 || code > 255) return -1;
    return static_cast<int>(code);
}

struct HelperPipes {
    int out[2] = {-1, -1};
    int status[2] = {-1, -1};
    void CloseAll() {
        for (int fd : {out[0], out[1], status[0], status[1]})
            if (fd >= 0) posix::Sys().close(fd);
    }
};

// Starts the shell with the helper; its pid, or -1.
pid_t StartHelper(const std::string& program, const std::vector<std::string>& args,
                  HelperPipes* pipes) {
    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                               const_cast<char*>(kWaitScript), const_cast<char*>("sh"),
                               const_cast<char*>(program.c_str())};
    for (std::size_t i = 1; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes->out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes->status[1], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix::Sys().spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the helper with an argument vector (args[0] names it), its output captured. False when
// it was not shown: it could not be started, or the shell could not run it. Once it was shown,
// its exit code is in *exitCode, -1 when the code got lost (the shell was killed).
bool RunHelper(const std::string& program, const std::vector<std::string>& args, int* exitCode,
               std::string* output) {
    const posix::SystemCalls& sys = posix::Sys();
    output->clear();
    HelperPipes pipes;
    if (sys.pipe2(pipes.out, O_CLOEXEC) != 0 || sys.pipe2(pipes.status, O_CLOEXEC) != 0) {
        pipes.CloseAll();
        return false;
    }
    const pid_t pid = StartHelper(program, args, &pipes);
    sys.close(pipes.out[1]);
    sys.close(pipes.status[1]);
    std::string report;
    if (pid > 0) {
        ReadAll(pipes.out[0], output);
        ReadAll(pipes.status[0], &report);
        int status;
        (void)posix::RetryOnSignal(sys.waitpid, pid, &status, 0);  // ECHILD when reaped already
    }
    sys.close(pipes.out[0]);
    sys.close(pipes.status[0]);
    if (pid <= 0) return false;
    *exitCode = ParseStatus(report);
    return *exitCode != kCannotExecute && *exitCode != kNotFound;
}

std::vector<std::string> ZenityArgs(const char* text, const char* title, const Buttons& b) {
    std::vector<std::string> args = {"zenity", &b == &kOkButtons ? "--info" : "--question",
                                     "--no-markup", std::string("--title=") + NonNull(title),
                                     std::string("--text=") + NonNull(text)};
    // Closing the window must not abort: it gives the cancel answer, which is Ignore here.
    if (&b == &kAbortRetryIgnoreButtons)
        args.insert(args.end(),
                    {"--ok-label=Retry", "--cancel-label=Ignore", "--extra-button=Abort"});
    return args;
}

int ZenityAnswer(const Buttons& b, int code, const std::string& output) {
    if (&b == &kOkButtons) return kIdOk;
    if (&b == &kYesNoButtons) return code == 0 ? kIdYes : kIdNo;
    if (code == 0) return kIdRetry;
    return output.compare(0, 5, "Abort") == 0 ? kIdAbort : kIdIgnore;
}

std::vector<std::string> KdialogArgs(const char* text, const char* title, const Buttons& b) {
    std::vector<std::string> args = {"kdialog", "--title", NonNull(title)};
    if (&b == &kOkButtons) {
        args.insert(args.end(), {"--msgbox", NonNull(text)});
    } else if (&b == &kYesNoButtons) {
        args.insert(args.end(), {"--yesno", NonNull(text)});
    } else {
        args.insert(args.end(), {"--yes-label", "Abort", "--no-label", "Retry", "--cancel-label",
                                 "Ignore", "--warningyesnocancel", NonNull(text)});
    }
    return args;
}

int KdialogAnswer(const Buttons& b, int code) {
    if (&b == &kOkButtons) return kIdOk;
    if (&b == &kYesNoButtons) return code == 0 ? kIdYes : kIdNo;
    return code == 0 ? kIdAbort : code == 1 ? kIdRetry : kIdIgnore;
}

// The helper's answer, or 0 when no helper was shown: privileged, no display, or no helper that
// could be run. Once one was shown, its answer is the answer.
int AskWithHelper(const char* text, const char* title, const Buttons& buttons) {
    if (SecureExecution() || !HasDisplay()) return 0;
    std::string program, output;
    int code = -1;
    if (FindOnPath("zenity", &program)) {
        if (RunHelper(program, ZenityArgs(text, title, buttons), &code, &output))
            return code < 0 ? buttons.fallback : ZenityAnswer(buttons, code, output);
    }
    if (FindOnPath("kdialog", &program)) {
        if (RunHelper(program, KdialogArgs(text, title, buttons), &code, &output))
            return code < 0 ? buttons.fallback : KdialogAnswer(buttons, code);
    }
    return 0;
}

// ---- No screen at all ------------------------------------------------------------------------

const char* NameOf(int id) {
    switch (id) {
        case kIdIgnore: return "Ignore";
        case kIdNo: return "No";
        default: return "OK";
    }
}

int ReportOnStderr(const char* text, const char* title, const Buttons& buttons) {
    WriteAll(STDERR_FILENO, Printable(title) + "\n" + Printable(text) +
                                "\n(no terminal or display; answered " + NameOf(buttons.fallback) +
                                ")\n");
    return buttons.fallback;
}

}  // namespace

namespace posix {

int ShowMessageBox(const char* text, const char* title, unsigned style) {
    const Buttons& buttons = ButtonsFor(style);
    try {
        int tty =
            posix::RetryOnSignal(posix::Sys().open, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
        if (tty >= 0) {
            int id = AskOnTerminal(tty, text, title, buttons);
            posix::Sys().close(tty);
            return id;
        }
        if (int id = AskWithHelper(text, title, buttons)) return id;
        return ReportOnStderr(text, title, buttons);
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return buttons.fallback;  // out of memory while building texts
    }
}

}  // namespace posix

}  // namespace platform
}  // namespace qd
