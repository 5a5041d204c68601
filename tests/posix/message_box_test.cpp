// The real message box: answered through a pseudo-terminal that is the child's controlling
// terminal, through a stand-in graphical helper (also in a process that reaps its children, and
// not at all in a privileged one), and with no screen at all.
#include "platform/posix/interactive/message_box.h"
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
        EXPECT_NE(err.find("Nobody sees this\n(no terminal or display; answered "),
                  std::string::npos)
            << err;
    }
}

// Whether the process has ended: no such process, or a zombie nobody has reaped yet.
bool ProcessGone(long pid) {
    const std::string stat = qdtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return stat.empty() || (end != std::string::npos && stat.compare(end, 3, ") Z") == 0);
}

// Whether the process ends within the deadline (a bound against hangs, not a measure).
bool EndsWithin(long pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (ProcessGone(pid)) return true;
        usleep(10000);
    }
    return false;
}

// A box nobody is meant to answer asks nobody, even with a terminal there: its text goes to
// standard error with the reason and the harmless answer.
TEST(MessageBoxUnasked, GoesToStderrEvenWithATerminal) {
    // A text of one line is told on one line, a longer one under its title.
    const struct {
        unsigned style;
        int expected;
        const char* text;
        const char* said;
    } cases[] = {{kMbAbortRetryIgnore, kIdIgnore, "Text\x1b[2J",
                  "Title: Text?[2J (unattended; answered Ignore)\n"},
                 {kMbYesNo, kIdNo, "Two\nlines\x1b[2J",
                  "Title\nTwo\nlines?[2J\n(unattended; answered No)\n"},
                 {kMbOk, kIdOk, "Text", "Title: Text (unattended; answered OK)\n"}};
    for (const auto& c : cases) {
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        int master = -1;
        fflush(nullptr);
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(30);
            dup2(err[1], STDERR_FILENO);
            _exit(RealAnswerWithoutAsking(c.text, "Title", c.style, "unattended"));
        }
        close(err[1]);
        std::string said;
        qdtest::ReadUntil(err[0], ")\n", 1, &said, 20);
        int status;
        waitpid(child, &status, 0);
        close(err[0]);
        close(master);
        EXPECT_TRUE(qdtest::ExitedWith(status, c.expected));
        EXPECT_EQ(said, c.said);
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

// Stand-ins for the dialog programs on PATH: each records its argument vector (one per line)
// and its locale, answers as told, and exits with the code it is given.
class MessageBoxHelper : public qdtest::TempDirTest {
protected:
    void StandIn(const std::string& name, const std::string& body) {
        const std::string script = Path(name);
        qdtest::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Path(name + ".args") +
                                      "'\necho \"$LC_ALL\" > '" + Path(name + ".locale") + "'\n" +
                                      body);
        chmod(script.c_str(), 0755);
    }
    void Zenity(const std::string& printed, int code) {
        StandIn("zenity", "printf '" + printed + "'\nexit " + std::to_string(code) + "\n");
    }
    void Kdialog(int code) { StandIn("kdialog", "exit " + std::to_string(code) + "\n"); }
    std::string Args(const std::string& name) { return qdtest::ReadFile(Path(name + ".args")); }

    // Shows the box in this process, a child of the test, as one without a terminal but with
    // a display, the stand-ins on PATH and a locale that is not UTF-8.
    int ShowBox(unsigned style, const char* text, Children children) {
        alarm(60);  // a box that never returns fails the case instead of hanging it
        if (setsid() < 0 || chdir(Dir().c_str()) != 0) return 100;
        setenv("DISPLAY", ":99", 1);
        setenv("PATH", Dir().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        TreatChildren(children);
        return RealMessageBox(nullptr, text, "T", style);
    }
    // The box in a child; its standard error in *err.
    int Run(unsigned style, const char* text = "a $(touch pwned) <b>&",
            Children children = Children::kDefault, std::string* err = nullptr) {
        std::string ignored;
        return qdtest::RunInChildCapturingStderr([&] { return ShowBox(style, text, children); },
                                                 err != nullptr ? err : &ignored);
    }
};

// zenity shows a question box with the buttons of the style as its only buttons, in the
// order of the Win32 box, with mnemonics, the style's icon and no markup.
TEST_F(MessageBoxHelper, ZenityGetsTheButtonsIconAndTextAsArguments) {
    const struct {
        unsigned style;
        const char* tail;
    } cases[] = {
        {kMbAbortRetryIgnore | kMbIconError | kMbTaskModal,
         "--icon-name=dialog-error\n--extra-button=_Abort\n--extra-button=_Retry\n"
         "--extra-button=_Ignore\n"},
        {kMbYesNo | kMbIconQuestion | kMbTaskModal,
         "--icon-name=dialog-question\n--extra-button=_Yes\n--extra-button=_No\n"},
        {kMbOk | kMbIconInformation, "--icon-name=dialog-information\n--extra-button=_OK\n"},
        {kMbOk, "--icon-name=\n--extra-button=_OK\n"},
    };
    Zenity("", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Run(c.style);
        // Arguments are passed as a vector: nothing in the text is run by a shell.
        EXPECT_EQ(Args("zenity"), std::string("--question\n--switch\n--no-markup\n--ellipsize\n"
                                              "--title=T\n"
                                              "--text=a $(touch pwned) <b>&\n") +
                                      c.tail);
        EXPECT_NE(access(Path("pwned").c_str(), F_OK), 0);
    }
}

// The window gets UTF-8 whatever the caller's locale: controls as '?', a Latin-1 byte as its
// character, and the program runs in a UTF-8 locale, in which zenity accepts such arguments.
TEST_F(MessageBoxHelper, TheWindowGetsUtf8WithoutControls) {
    Zenity("", 1);
    Run(kMbOk, "caf\xe9 \xe2\x82\xac\x1b[2J\x07\nend");
    EXPECT_NE(Args("zenity").find("--text=caf\xc3\xa9 \xe2\x82\xac?[2J?\nend\n"), std::string::npos)
        << Args("zenity");
    EXPECT_EQ(qdtest::ReadFile(Path("zenity.locale")), "C.UTF-8\n");
}

// zenity names the pressed button by printing its label; nothing printed is no answer, which
// gives the harmless answer and says so on standard error.
TEST_F(MessageBoxHelper, ZenityAnswerIsTheLabelItPrints) {
    const struct {
        unsigned style;
        const char* printed;
        int expected;
    } cases[] = {
        {kMbAbortRetryIgnore, "_Abort\\n", kIdAbort},
        {kMbAbortRetryIgnore, "_Retry\\n", kIdRetry},
        {kMbAbortRetryIgnore, "_Ignore\\n", kIdIgnore},
        {kMbAbortRetryIgnore, "", kIdIgnore},  // window closed
        {kMbAbortRetryIgnore, "_Yes\\n", kIdIgnore},
        {kMbYesNo, "_Yes\\n", kIdYes},
        {kMbYesNo, "_No\\n", kIdNo},
        {kMbYesNo, "", kIdNo},
        {kMbOk, "_OK\\n", kIdOk},
        {kMbOk, "", kIdOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        Zenity(c.printed, 1);
        std::string err;
        EXPECT_TRUE(qdtest::ExitedWith(Run(c.style, "text", Children::kDefault, &err), c.expected));
        const bool answered = c.printed[0] == '_' && c.expected != kIdIgnore;
        if (answered) {
            EXPECT_EQ(err, "");
        } else if (c.printed[0] == '\0') {
            EXPECT_NE(err.find("T\ntext\n(no answer from zenity; answered "), std::string::npos)
                << err;
        }
    }
}

// Where zenity is missing, kdialog: the same buttons in the same order as yes, no and cancel,
// answered by its exit status; closing it is cancel.
TEST_F(MessageBoxHelper, KdialogWhereZenityIsMissing) {
    const struct {
        unsigned style;
        int code;
        int expected;
        const char* args;
    } cases[] = {
        {kMbAbortRetryIgnore | kMbIconError, 0, kIdAbort,
         "--title\nT\n--icon\ndialog-error\n--yes-label\n&Abort\n--no-label\n&Retry\n"
         "--cancel-label\n&Ignore\n--warningyesnocancel\ntext\n"},
        {kMbAbortRetryIgnore | kMbIconError, 1, kIdRetry, nullptr},
        {kMbAbortRetryIgnore | kMbIconError, 2, kIdIgnore, nullptr},
        {kMbAbortRetryIgnore | kMbIconError, 3, kIdIgnore, nullptr},
        {kMbYesNo | kMbIconQuestion, 0, kIdYes,
         "--title\nT\n--icon\ndialog-question\n--yes-label\n&Yes\n--no-label\n&No\n--"
         "yesno\ntext\n"},
        {kMbYesNo | kMbIconQuestion, 1, kIdNo, nullptr},
        {kMbOk, 0, kIdOk, "--title\nT\n--msgbox\ntext\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Kdialog(c.code);
        EXPECT_TRUE(qdtest::ExitedWith(Run(c.style, "text"), c.expected));
        if (c.args != nullptr) {
            EXPECT_EQ(Args("kdialog"), c.args);
        }
    }
}

// A process that ignores SIGCHLD, or reaps every child in a handler, leaves waitpid() nothing
// to report; the program's answer must still be the answer, never the next program's or Ignore.
TEST_F(MessageBoxHelper, TheAnswerSurvivesAProcessThatReapsItsChildren) {
    for (Children children : {Children::kIgnored, Children::kReapedByAHandler}) {
        SCOPED_TRACE(children == Children::kIgnored ? "SIGCHLD ignored" : "reaped by a handler");
        Zenity("_Abort\\n", 1);
        EXPECT_TRUE(qdtest::ExitedWith(Run(kMbAbortRetryIgnore, "x", children), kIdAbort));
        Zenity("_Yes\\n", 1);
        EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "x", children), kIdYes));
        qdtest::RemoveFile(Path("zenity"));
        Kdialog(1);
        EXPECT_TRUE(qdtest::ExitedWith(Run(kMbAbortRetryIgnore, "x", children), kIdRetry));
        qdtest::RemoveFile(Path("kdialog"));
    }
}

// A program that is shown and then dies without an answer gives the harmless answer: it is not
// taken for a program that could not be started, so kdialog is not asked after it. One that
// cannot be run at all is passed over for the next.
TEST_F(MessageBoxHelper, AProgramKilledWhileShownIsNoAnswerOneThatCannotRunIsPassedOver) {
    Kdialog(0);
    StandIn("zenity", "kill -9 $$\n");
    std::string err;
    EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "x", Children::kDefault, &err), kIdNo));
    EXPECT_NE(err.find("(no answer from zenity; answered No)"), std::string::npos) << err;
    EXPECT_EQ(Args("kdialog"), "");

    qdtest::WriteFile(Path("zenity"), "#!/nonexistent/interpreter\n");
    EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "x"), kIdYes));
    EXPECT_NE(Args("kdialog"), "");
}

// Something the program leaves running with its output open does not hold the answer back.
TEST_F(MessageBoxHelper, AProgramThatLeavesAChildBehindStillAnswers) {
    StandIn("zenity",
            "/bin/sleep 600 &\necho $! > '" + Path("left") + "'\nprintf '_Retry\\n'\nexit 1\n");
    const int status = Run(kMbAbortRetryIgnore);
    EXPECT_TRUE(qdtest::ExitedWith(status, kIdRetry)) << status;
    EXPECT_TRUE(EndsWithin(std::stol(qdtest::ReadFile(Path("left"))), 30));
}

// A program killed while its box is up (SIGKILL: no handler of its runs) takes the box along.
TEST_F(MessageBoxHelper, TheBoxEndsWithTheProcessThatShowsIt) {
    StandIn("zenity", "echo $$ > '" + Path("shown.tmp") + "'\n/bin/mv '" + Path("shown.tmp") +
                          "' '" + Path("shown") + "'\nexec /bin/sleep 600\n");
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(120);
        _exit(ShowBox(kMbAbortRetryIgnore, "x", Children::kDefault));
    }
    long shown = 0;
    for (int i = 0; i < 3000 && shown == 0; ++i) {
        if (qdtest::FileExists(Path("shown"))) shown = std::stol(qdtest::ReadFile(Path("shown")));
        if (shown == 0) usleep(10000);
    }
    ASSERT_NE(shown, 0) << "the stand-in never ran";
    ASSERT_FALSE(ProcessGone(shown));
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    const bool gone = EndsWithin(shown, 30);
    EXPECT_TRUE(gone) << "the box's process " << shown << " outlived the process that showed it";
    if (!gone) kill(shown, SIGKILL);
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
    EXPECT_EQ(err,
              "Privileged title\nPrivileged text\n(no terminal, and a privileged process starts "
              "no dialog program; answered Ignore)\n");
    EXPECT_NE(access(Path("ran").c_str(), F_OK), 0) << "the helper on PATH ran";
}

// A display but no dialog program: standard error says so, not that there is no display.
TEST_F(MessageBoxHelper, ADisplayWithoutADialogProgramIsToldApart) {
    std::string err;
    EXPECT_TRUE(qdtest::ExitedWith(Run(kMbYesNo, "x", Children::kDefault, &err), kIdNo));
    EXPECT_EQ(err,
              "T\nx\n(no terminal, and no dialog program (zenity or kdialog) for the display; "
              "answered No)\n");
}

}  // namespace
}  // namespace platform
}  // namespace qd
