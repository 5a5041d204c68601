// The real message box: answered through a pseudo-terminal that is the child's controlling
// terminal, through a stand-in graphical helper, and with no screen at all.
#include "files.h"
#include "fork_child.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A stand-in zenity on PATH records its argument vector and answers as told.
class MessageBoxHelper : public qdtest::TempDirTest {
protected:
    int Run(unsigned style, const std::string& stdoutText, int code) {
        const std::string script = Path("zenity");
        qdtest::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Path("args") +
                                      "'\nprintf '" + stdoutText + "'\nexit " +
                                      std::to_string(code) + "\n");
        chmod(script.c_str(), 0755);
        return qdtest::RunInChild([&] {
            if (setsid() < 0 || chdir(Dir().c_str()) != 0) return 100;
            setenv("DISPLAY", ":99", 1);
            setenv("PATH", Dir().c_str(), 1);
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

}  // namespace
}  // namespace platform
}  // namespace qd
