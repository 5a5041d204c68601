// Test support: child processes of the test program, the one way every runner starts them.
//
// A child is a program started with arguments (Child, with a runner per platform in
// process_posix.cpp and process_win32.cpp). Two kinds of child run the test program itself:
//  - a role: "<exe> --qd-role NAME ARGS..." runs the function registered with QD_ROLE(NAME)
//    instead of the tests, and its result is the exit code (RunRole, RoleArgs);
//  - a test case again: "<exe> --gtest_filter=Suite.Case" with QD_TEST_CHILD set, from a copy of
//    the test program in a fresh folder, so that the library's profile and log derive from that
//    folder as they would for a real application (QD_IN_CHILD, RunCurrentTestInChild).
// The runner's main is RunTests (support/main.cpp is that main for runners that need no other).
//
//   QD_ROLE(end_process) { qd::platform::RealEndProcess(std::stoi(args[0])); return 99; }
//   EXPECT_EQ(qdtest::RunRole(qdtest::ExePath(), "end_process", {"42"}), 42);
#ifndef QD_TESTS_SUPPORT_CHILD_H
#define QD_TESTS_SUPPORT_CHILD_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdtest {

// ---- The running test program ----------------------------------------------------------------
std::string ExePath();
// The folder of the running executable, with a trailing separator.
std::string ExeDir();
// A fresh, empty folder under the runner's own "qdtmp" folder, with a trailing separator;
// removed when the case that made it passes, kept after a failure so that what a child left
// there can be looked at.
std::string FreshDir(const std::string& tag);
// Copies (or links) the running test program into dir, with the DLLs beside it on Win32;
// returns the copy's path.
std::string PlaceSelf(const std::string& dir);
// The current test case's name, usable in a file name; "--gtest_filter=" selecting only it.
std::string CurrentTestTag();
std::string CurrentTestFilter();
// A copy of the test program in a fresh folder named after the current test; *dir receives
// the folder (with its trailing separator).
std::string PlaceInFreshDir(std::string* dir);

// Loads a module by path, and finds one of its exports (null when missing).
void* LoadModule(const std::string& path);
void* ModuleSymbol(void* module, const char* name);

// ---- Children --------------------------------------------------------------------------------
struct ChildOptions {
    std::vector<std::string> env;  // NAME=value pairs set for the child only
    std::string cwd;               // the child's working folder; empty: this process's
    std::string stdoutPath;        // standard output goes to this file when not empty
    std::string stderrPath;        // standard error goes to this file when not empty
    bool unprivileged = false;     // POSIX: the child runs as uid 65534 when the tests run as root
    int uid = -1;                  // POSIX, as root: the child runs as this uid and gid instead
};

// A running child. On POSIX it has no standard input, no controlling terminal and no display,
// so any box it opens goes to standard error; on Win32 its boxes are real windows, which the
// test answers. No child ever waits for a person.
class Child {
public:
    static constexpr int kNotStarted = -1;
    static constexpr int kStillRunning = -2;
    static constexpr int kForever = -1;

    // Starts exe with these arguments (the ones after the program's name).
    Child(const std::string& exe, const std::vector<std::string>& args,
          const ChildOptions& options = ChildOptions());
    // Ends a child that is still running, so that no test leaves a process behind.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    long pid() const { return pid_; }
    // Waits for the end: the exit code, 128 + n for signal n on POSIX, kNotStarted when it never
    // started. After deadlineMs the child is ended and the answer is kStillRunning.
    int Wait(int deadlineMs = kForever);
    // Whether it has ended, without waiting.
    bool Ended();
    // Ends it at once (SIGKILL, TerminateProcess); Wait gives its status.
    void Kill();

private:
    bool Poll(bool block);  // per platform: true once ended, with status_ set
    long pid_ = -1;
    void* handle_ = nullptr;  // Win32: the process handle
    int status_ = kNotStarted;
    bool ended_ = false;
};

// ---- Roles -----------------------------------------------------------------------------------
using RoleMain = int (*)(const std::vector<std::string>& args);
struct RoleRegistration {
    RoleRegistration(const char* name, RoleMain main);
};
#define QD_ROLE(name)                                                                         \
    static int QdRole_##name(const std::vector<std::string>& args);                           \
    static const ::qdtest::RoleRegistration qdRoleRegistration_##name(#name, &QdRole_##name); \
    static int QdRole_##name([[maybe_unused]] const std::vector<std::string>& args)

// The arguments that make the test program run a role.
std::vector<std::string> RoleArgs(const std::string& role, const std::vector<std::string>& args);
// Runs a role of exe (this program or a copy of it) in a child and waits for its end.
int RunRole(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
            const ChildOptions& options = ChildOptions());

// The main of a test runner: the role the command line asks for, or GoogleTest.
int RunTests(int argc, char** argv);

// ---- The current test case in a child ----------------------------------------------------------
// The variable that marks a child running a test case again.
extern const char kChildVariable[];
// True inside the child that runs a case.
bool InChild();
// Runs the current test case again in a child placed in a fresh folder; returns its status.
int RunCurrentTestInChild();

}  // namespace qdtest

// Runs the rest of the test body in a child in a fresh folder; the parent checks the exit
// status. Use as the first statement of a TEST.
#define QD_IN_CHILD_EXPECT_STATUS(status)                           \
    do {                                                            \
        if (!::qdtest::InChild()) {                                 \
            EXPECT_EQ(::qdtest::RunCurrentTestInChild(), (status)); \
            return;                                                 \
        }                                                           \
    } while (0)
#define QD_IN_CHILD() QD_IN_CHILD_EXPECT_STATUS(0)

#endif
