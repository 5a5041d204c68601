// The real message box: answered through a pseudo-terminal that is the child's controlling
// terminal, through a stand-in graphical helper (also in a process that reaps its children, and
// not at all in a privileged one), and with no screen at all.
#include "files.h"
#include "fork_child.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <pty.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

struct TerminalCase {
    const char* what;
    unsigned style;
    std::vector<std::string> typed;  // one entry per prompt
    int expected;
};

const char kCtrlD[] = "\x04";

const TerminalCase kTerminalCases[] = {
    {"abort", kMbAbortRetryIgnore | kMbIconError, {"a\n"}, kIdAbort},
    {"retry upper case", kMbAbortRetryIgnore, {"R\n"}, kIdRetry},
    {"ignore with blanks", kMbAbortRetryIgnore, {"  i \n"}, kIdIgnore},
    {"wrong answers asked again", kMbAbortRetryIgnore, {"x\n", "abort\n", "\n", "r\n"}, kIdRetry},
    {"end of input ignores", kMbAbortRetryIgnore, {kCtrlD}, kIdIgnore},
    {"yes", kMbYesNo | kMbTaskModal, {"y\n"}, kIdYes},
    {"no upper case", kMbYesNo, {"N\n"}, kIdNo},
    {"yes after a wrong letter", kMbYesNo, {"a\n", "Y\n"}, kIdYes},
    {"end of input says no", kMbYesNo, {kCtrlD}, kIdNo},
    {"enter alone is OK", kMbOk | kMbIconInformation, {"\n"}, kIdOk},
    {"o is OK", kMbOk, {"O\n"}, kIdOk},
    {"end of input is OK", kMbOk, {kCtrlD}, kIdOk},
};

const char* PromptOf(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return "[A]bort [R]etry [I]gnore";
        case kMbYesNo: return "[Y]es [N]o";
        default: return "[O]K";
    }
}

TEST(MessageBoxTerminal, AnswersTypedOnThePseudoTerminal) {
    for (const TerminalCase& c : kTerminalCases) {
        SCOPED_TRACE(c.what);
        int master = -1;
        fflush(nullptr);
        pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(30);
            _exit(RealMessageBox(nullptr, "Assertion failed\nline 2\x1b[2J", "Box Title", c.style));
        }
        std::string seen;
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            ASSERT_TRUE(
                qdtest::ReadUntil(master, PromptOf(c.style), static_cast<int>(i) + 1, &seen))
                << seen;
            ASSERT_EQ(write(master, c.typed[i].data(), c.typed[i].size()),
                      static_cast<ssize_t>(c.typed[i].size()));
        }
        int status;
        waitpid(child, &status, 0);
        close(master);
        EXPECT_TRUE(qdtest::ExitedWith(status, c.expected)) << seen;
        EXPECT_NE(seen.find("Box Title"), std::string::npos);
        EXPECT_NE(seen.find("Assertion failed"), std::string::npos);
        EXPECT_NE(seen.find("line 2?[2J"), std::string::npos)
            << "escape must not reach the terminal";
    }
}

// What reaches the terminal of each character of a text: every control character but the
// newline shows as '?', C1 controls too, in UTF-8 or as single bytes; other characters pass.
TEST(MessageBoxTerminal, ControlCharactersShowAsQuestionMarks) {
    const struct {
        const char* what;
        const char* text;
        const char* shown;
    } cases[] = {
        {"escape and bell",
         "a\x1b[31mb\x07"
         "c",
         "a?[31mb?c"},
        {"tab and carriage return", "a\tb\rc", "a?b?c"},
        {"delete",
         "a\x7f"
         "b",
         "a?b"},
        {"C1 in UTF-8 (CSI, NEL, U+009F)",
         "a\xc2\x9b"
         "1m\xc2\x85\xc2\x9f"
         "b",
         "a?1m??b"},
        {"C1 as single bytes",
         "a\x9b"
         "1m\x80\x9f"
         "b",
         "a?1m??b"},
        {"UTF-8 letters and signs pass whole", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
         "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
        {"Latin-1 letters pass", "caf\xe9 \xff", "caf\xe9 \xff"},
        {"a cut UTF-8 sequence",
         "\xe2\x82"
         "x",
         "\xe2?x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1;
        fflush(nullptr);
        pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(30);
            struct termios raw;
            tcgetattr(STDIN_FILENO, &raw);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no CR added
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            _exit(RealMessageBox(nullptr, (std::string("<") + c.text + ">").c_str(), "T", kMbOk));
        }
        std::string seen;
        ASSERT_TRUE(qdtest::ReadUntil(master, "[O]K", 1, &seen)) << seen;
        ASSERT_EQ(write(master, "\n", 1), 1);
        int status;
        waitpid(child, &status, 0);
        close(master);
        EXPECT_TRUE(qdtest::ExitedWith(status, kIdOk));
        EXPECT_NE(seen.find(std::string("\n<") + c.shown + ">\n"), std::string::npos) << seen;
    }
}

// The child has no controlling terminal (setsid) and no display.
int BoxWithoutScreen(unsigned style) {
    if (setsid() < 0) return 100;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return RealMessageBox(nullptr, "Nobody sees this", "Lonely Title", style);
}

TEST(MessageBoxNoScreen, TextGoesToStderrWithTheHarmlessAnswer) {
    const struct {
        unsigned style;
        int expected;
    } cases[] = {{kMbAbortRetryIgnore, kIdIgnore}, {kMbYesNo, kIdNo}, {kMbOk, kIdOk}};
    for (const auto& c : cases) {
        std::string err;
        int status =
            qdtest::RunInChildCapturingStderr([&] { return BoxWithoutScreen(c.style); }, &err);
        EXPECT_TRUE(qdtest::ExitedWith(status, c.expected)) << err;
        EXPECT_NE(err.find("Lonely Title"), std::string::npos) << err;
        EXPECT_NE(err.find("Nobody sees this"), std::string::npos) << err;
    }
}

// How the process that shows the box treats its children.
enum class Children { kDefault, kIgnored, kReapedByAHandler };

void ReapAll(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

void TreatChildren(Children how) {
    if (how == Children::kIgnored) signal(SIGCHLD, SIG_IGN);
    if (how == Children::kReapedByAHandler) {
        struct sigaction sa = {};
        sa.sa_handler = &ReapAll;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGCHLD, &sa, nullptr);
    }
}

// A stand-in zenity on PATH records its argument vector and answers as told.
class MessageBoxHelper : public qdtest::TempDirTest {
protected:
    int Run(unsigned style, const std::string& stdoutText, int code,
            Children children = Children::kDefault) {
        const std::string script = Path("zenity");
        qdtest::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Path("args") +
                                      "'\nprintf '" + stdoutText + "'\nexit " +
                                      std::to_string(code) + "\n");
        chmod(script.c_str(), 0755);
        return qdtest::RunInChild([&] {
            if (setsid() < 0 || chdir(Dir().c_str()) != 0) return 100;
            setenv("DISPLAY", ":99", 1);
            setenv("PATH", Dir().c_str(), 1);
            TreatChildren(children);
            return RealMessageBox(nullptr, "a $(touch pwned) <b>&", "T", style);
        });
    }
};

TEST_F(MessageBoxHelper, HelperAnswerMapsToTheButton) {
    const struct {
        unsigned style;
        const char* out;
        int code;
        int expected;
    } cases[] = {
        {kMbAbortRetryIgnore, "Abort\\n", 1, kIdAbort},
        {kMbAbortRetryIgnore, "", 0, kIdRetry},
        {kMbAbortRetryIgnore, "", 1, kIdIgnore},  // window closed
        {kMbYesNo, "", 0, kIdYes},
        {kMbYesNo, "", 1, kIdNo},
        {kMbOk, "", 0, kIdOk},
    };
    for (const auto& c : cases) {
        int status = Run(c.style, c.out, c.code);
        EXPECT_TRUE(qdtest::ExitedWith(status, c.expected)) << c.style << " " << c.code;
    }
    // Arguments are passed as a vector: nothing in the text is run by a shell.
    const std::string args = qdtest::ReadFile(Path("args"));
    EXPECT_NE(args.find("--no-markup\n--title=T\n--text=a $(touch pwned) <b>&\n"),
              std::string::npos)
        << args;
    EXPECT_NE(access(Path("pwned").c_str(), F_OK), 0);
}

// A process that ignores SIGCHLD, or reaps every child in a handler, leaves waitpid() nothing
// to report; the helper's answer must still be the answer, never the next helper's or Ignore.
TEST_F(MessageBoxHelper, TheAnswerSurvivesAProcessThatReapsItsChildren) {
    for (Children children : {Children::kIgnored, Children::kReapedByAHandler}) {
        SCOPED_TRACE(children == Children::kIgnored ? "SIGCHLD ignored" : "reaped by a handler");
        EXPECT_TRUE(
            qdtest::ExitedWith(Run(kMbAbortRetryIgnore, "Abort\\n", 1, children), kIdAbort));
        EXPECT_TRUE(qdtest::ExitedWith(Run(kMbAbortRetryIgnore, "", 0, children), kIdRetry));
        EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "", 0, children), kIdYes));
    }
}

// A helper that is shown and then dies without an answer gives the harmless answer: it is not
// taken for a helper that could not be started.
TEST_F(MessageBoxHelper, AHelperKilledWhileShownGivesTheHarmlessAnswer) {
    qdtest::WriteFile(Path("kdialog"),
                      "#!/bin/sh\necho kdialog > '" + Path("kdialog-ran") + "'\nexit 0\n");
    chmod(Path("kdialog").c_str(), 0755);
    EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "", 137), kIdNo));  // as if by SIGKILL
    EXPECT_NE(access(Path("kdialog-ran").c_str(), F_OK), 0);
}

// With raised privileges (AT_SECURE) the environment chooses no program: the box goes to
// standard error although PATH offers a helper and DISPLAY a screen.
TEST_F(MessageBoxHelper, APrivilegedProcessStartsNoHelper) {
    qdtest::WriteFile(Path("zenity"), "#!/bin/sh\necho ran > '" + Path("ran") + "'\nexit 0\n");
    chmod(Path("zenity").c_str(), 0755);
    std::string err;
    int status = qdtest::RunInChildCapturingStderr(
        [&] {
            if (setsid() < 0) return 100;
            setenv("DISPLAY", ":99", 1);
            setenv("PATH", Dir().c_str(), 1);
            posix::SystemCallTable().getauxval = [](unsigned long type) -> unsigned long {
                return type == AT_SECURE ? 1 : posix::RealSystemCalls().getauxval(type);
            };
            return RealMessageBox(nullptr, "Privileged text", "Privileged title",
                                  kMbAbortRetryIgnore);
        },
        &err);
    EXPECT_TRUE(qdtest::ExitedWith(status, kIdIgnore)) << err;
    EXPECT_NE(err.find("Privileged text"), std::string::npos) << err;
    EXPECT_NE(access(Path("ran").c_str(), F_OK), 0) << "the helper on PATH ran";
}

}  // namespace
}  // namespace platform
}  // namespace qd
