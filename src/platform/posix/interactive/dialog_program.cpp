// A box in a window of a graphical dialog program: zenity, or kdialog where zenity is missing.
// The buttons come in the order of the Win32 box (Abort, Retry, Ignore; Yes, No; OK), each
// with the mnemonic of its first letter, under the Win32 box's icon for the style.
//
// The program is started through a small /bin/sh script, with the texts as arguments of its
// own (never as part of a command line), in a process group of its own:
//  - The shell waits for the program and writes its exit status to a pipe of its own
//    (descriptor 3), so that the status arrives even when the caller ignores SIGCHLD or reaps
//    every child in a handler, which would leave waitpid() nothing to report.
//  - A watcher in the group reads a pipe whose only writer is this process (descriptor 4). The
//    kernel closes that end when this process ends, however it ends (SIGKILL too), and the
//    watcher then kills the group: no window outlives the process that asked.
//  - Once the status is written the shell kills the group too, so nothing the program left
//    running holds the answer's pipe open.
// zenity reports the pressed button by printing its label; kdialog by its exit status.
#include "platform/posix/interactive/dialog_program.h"
#include "formats/shown_text.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qd {
namespace platform {
namespace posix {

namespace {

struct Button {
    const char* name;  // the label without its mnemonic mark
    int id;
};

struct ButtonSet {
    const Button* buttons;
    int count;
};

const Button kAbortRetryIgnore[] = {
    {"Abort", kIdAbort}, {"Retry", kIdRetry}, {"Ignore", kIdIgnore}};
const Button kYesNo[] = {{"Yes", kIdYes}, {"No", kIdNo}};
const Button kOk[] = {{"OK", kIdOk}};

ButtonSet ButtonsFor(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return {kAbortRetryIgnore, 3};
        case kMbYesNo: return {kYesNo, 2};
        default: return {kOk, 1};
    }
}

// The icon of the freedesktop icon naming rules for the style's icon; "" for none.
const char* IconFor(unsigned style) {
    constexpr unsigned kIconMask = 0x00F0;
    switch (style & kIconMask) {
        case kMbIconError: return "dialog-error";
        case kMbIconQuestion: return "dialog-question";
        case kMbIconInformation: return "dialog-information";
        default: return "";
    }
}

// Whether the process runs with raised privileges, which its environment must not steer.
bool SecureExecution() { return Sys().getauxval(AT_SECURE) != 0; }

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool FindOnPath(const char* program, std::string* found) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string dir = dirs.substr(start, colon - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (Sys().access(candidate.c_str(), X_OK) == 0) {
            *found = candidate;
            return true;
        }
        start = colon + 1;
    }
    return false;
}

// ---- Running a program -----------------------------------------------------------------------

// The program and its arguments are the script's positional parameters. The watcher and the
// last line kill the group by its number, which is the shell's own: if the shell led no group,
// that kill fails and hits nobody.
const char kScript[] =
    "\"$@\" 3>&- 4<&- &\n"
    "helper=$!\n"
    "exec >/dev/null\n"
    "{ read -r line <&4; kill -9 -$$; } 3>&- 2>/dev/null &\n"
    "exec 4<&-\n"
    "wait \"$helper\"\n"
    "echo \"$?\" >&3\n"
    "kill -9 -$$ 2>/dev/null\n";
// The shell's status for a program that could not be run at all.
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;

// The pipes between this process and the shell; every end still open is closed on the way out,
// also when an exception leaves.
struct Pipes {
    int answer[2] = {-1, -1};  // the program's standard output
    int status[2] = {-1, -1};  // the shell's report of the exit status
    int life[2] = {-1, -1};    // open for writing here as long as this process wants the box
    bool Open() {
        return Sys().pipe2(answer, O_CLOEXEC) == 0 && Sys().pipe2(status, O_CLOEXEC) == 0 &&
               Sys().pipe2(life, O_CLOEXEC) == 0;
    }
    static void Close(int* fd) {
        if (*fd >= 0) Sys().close(*fd);
        *fd = -1;
    }
    ~Pipes() {
        for (int* fd : {&answer[0], &answer[1], &status[0], &status[1], &life[0], &life[1]})
            Close(fd);
    }
};

// The program's locale is UTF-8 whatever the caller's: the texts are UTF-8, and zenity refuses
// arguments that its locale cannot decode.
std::vector<char*> ProgramEnvironment() {
    static char kUtf8[] = "LC_ALL=C.UTF-8";
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.push_back(*e);
    env.push_back(kUtf8);
    env.push_back(nullptr);
    return env;
}

// Starts the shell with the program in a process group of its own; its pid, or -1.
pid_t StartShell(const std::vector<std::string>& args, const Pipes& pipes) {
    std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                               const_cast<char*>(kScript), const_cast<char*>("sh")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env = ProgramEnvironment();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.answer[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.status[1], 3);
    posix_spawn_file_actions_adddup2(&actions, pipes.life[0], 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);  // the shell's own wait needs it
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (Sys().spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), env.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Everything the descriptor gives until its end; beyond limit bytes it is read and dropped.
void ReadAll(int fd, std::string* out, std::size_t limit) {
    char chunk[512];
    ssize_t n;
    while ((n = RetryOnSignal(Sys().read, fd, static_cast<void*>(chunk), sizeof chunk)) > 0) {
        const std::size_t room = limit > out->size() ? limit - out->size() : 0;
        out->append(chunk, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    }
}

// The program's exit status from the shell's report, -1 when there is none.
int ParseStatus(const std::string& report) {
    char* end = nullptr;
    const long code = std::strtol(report.c_str(), &end, 10);
    if (end == report.c_str() || *end != '\n' || code < 0 || code > 255) return -1;
    return static_cast<int>(code);
}

struct Run {
    bool shown;       // false: the program could not be started or run
    int exitCode;     // -1 when the status got lost (the shell was killed)
    std::string out;  // its standard output
};

// Runs args (args[0] is the program's path) and waits for its end.
Run RunProgram(const std::vector<std::string>& args) {
    Run run = {false, -1, std::string()};
    Pipes pipes;
    if (!pipes.Open()) return run;
    const pid_t pid = StartShell(args, pipes);
    Pipes::Close(&pipes.answer[1]);
    Pipes::Close(&pipes.status[1]);
    Pipes::Close(&pipes.life[0]);
    if (pid <= 0) return run;
    std::string report;
    ReadAll(pipes.answer[0], &run.out, 4096);
    ReadAll(pipes.status[0], &report, 64);
    Pipes::Close(&pipes.life[1]);  // the box is over: the watcher may go
    int status;
    (void)RetryOnSignal(Sys().waitpid, pid, &status, 0);  // ECHILD when reaped already
    run.exitCode = ParseStatus(report);
    run.shown = run.exitCode != kCannotExecute && run.exitCode != kNotFound;
    return run;
}

// ---- The two programs ------------------------------------------------------------------------

// A question box whose only buttons are the extra ones, which zenity lays out in the order
// given and reports by printing the label. Closing the window prints nothing. Its text is
// ellipsized, not wrapped: each line of the text is one line of the window, and a line wider
// than the screen is cut in the window, not the window made wider than the screen (which a word
// too long to wrap, a path, would do), so the box is never wider than the screen and, with the
// bounded number of lines the library's texts have, never taller: its buttons stay on it.
std::vector<std::string> ZenityArgs(const std::string& path, const std::string& text,
                                    const std::string& title, unsigned style) {
    std::vector<std::string> args = {path,
                                     "--question",
                                     "--switch",
                                     "--no-markup",
                                     "--ellipsize",
                                     "--title=" + title,
                                     "--text=" + text,
                                     std::string("--icon-name=") + IconFor(style)};
    const ButtonSet set = ButtonsFor(style);
    for (int i = 0; i < set.count; ++i)
        args.push_back(std::string("--extra-button=_") + set.buttons[i].name);
    return args;
}

int ZenityAnswer(unsigned style, const Run& run) {
    const ButtonSet set = ButtonsFor(style);
    for (int i = 0; i < set.count; ++i)
        if (run.out == std::string("_") + set.buttons[i].name + "\n") return set.buttons[i].id;
    return 0;
}

// kdialog's boxes with our labels: yes, no and cancel give the exit codes 0, 1 and 2, in that
// order on the screen; closing the window is cancel.
std::vector<std::string> KdialogArgs(const std::string& path, const std::string& text,
                                     const std::string& title, unsigned style) {
    std::vector<std::string> args = {path, "--title", title};
    if (IconFor(style)[0] != '\0') args.insert(args.end(), {"--icon", IconFor(style)});
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore:
            args.insert(args.end(), {"--yes-label", "&Abort", "--no-label", "&Retry",
                                     "--cancel-label", "&Ignore", "--warningyesnocancel", text});
            break;
        case kMbYesNo:
            args.insert(args.end(), {"--yes-label", "&Yes", "--no-label", "&No", "--yesno", text});
            break;
        default: args.insert(args.end(), {"--msgbox", text}); break;
    }
    return args;
}

int KdialogAnswer(unsigned style, const Run& run) {
    const ButtonSet set = ButtonsFor(style);
    return run.exitCode >= 0 && run.exitCode < set.count ? set.buttons[run.exitCode].id : 0;
}

struct Program {
    const char* name;
    std::vector<std::string> (*args)(const std::string& path, const std::string& text,
                                     const std::string& title, unsigned style);
    int (*answer)(unsigned style, const Run& run);  // 0 when no button was pressed
};

const Program kPrograms[] = {{"zenity", &ZenityArgs, &ZenityAnswer},
                             {"kdialog", &KdialogArgs, &KdialogAnswer}};

}  // namespace

DialogProgramResult AskWithDialogProgram(const char* text, const char* title, unsigned style) {
    if (SecureExecution()) return {DialogProgramResult::kNotAllowed, 0, nullptr};
    if (!HasDisplay()) return {DialogProgramResult::kNoDisplay, 0, nullptr};
    const std::string shownText = WindowText(text), shownTitle = WindowText(title);
    for (const Program& program : kPrograms) {
        std::string path;
        if (!FindOnPath(program.name, &path)) continue;
        const Run run = RunProgram(program.args(path, shownText, shownTitle, style));
        if (!run.shown) continue;
        // Once a program was shown, its answer is the answer, or there is none.
        if (const int id = program.answer(style, run))
            return {DialogProgramResult::kAnswered, id, program.name};
        return {DialogProgramResult::kNoAnswer, 0, program.name};
    }
    return {DialogProgramResult::kNoProgram, 0, nullptr};
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
