// The message box of the POSIX backend. In order of preference: a prompt on the controlling
// terminal, a graphical helper (zenity or kdialog) when a display is there, or a note on standard
// error with the harmless answer (Ignore, No or OK), so that a process without any screen is
// never stopped, let alone killed, by a box nobody can see.
#include "platform/posix/message_box.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The text as it may go to a terminal: control characters other than line breaks and tabs
// become '?', so that a message cannot send escape sequences to the user's terminal.
std::string Printable(const char* text) {
    std::string out(NonNull(text));
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) c = '?';
    }
    return out;
}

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

// Runs the helper with an argument vector (no shell), its output captured. False when it
// could not be started or its end not observed.
bool RunHelper(const std::string& program, const std::vector<std::string>& args, int* exitCode,
               std::string* output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const posix::SystemCalls& sys = posix::Sys();
    int out[2];
    if (sys.pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid;
    int rc = sys.spawn(&pid, program.c_str(), &actions, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    sys.close(out[1]);
    if (rc == 0) {
        std::string line;
        while (ReadLine(out[0], &line)) output->append(line);
        output->append(line);
    }
    sys.close(out[0]);
    if (rc != 0) return false;
    int status;
    if (posix::RetryOnSignal(sys.waitpid, pid, &status, 0) < 0) return false;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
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

// The helper's answer, or 0 when there is no display or no helper that could be run.
int AskWithHelper(const char* text, const char* title, const Buttons& buttons) {
    if (!HasDisplay()) return 0;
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
    } catch (...) {
        return buttons.fallback;  // out of memory while building texts
    }
}

}  // namespace posix

}  // namespace platform
}  // namespace qd
