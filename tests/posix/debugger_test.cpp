// Debugger services with and without a real tracer: a parent process that uses ptrace.
#include <gtest/gtest.h>

#include "fork_child.h"
#include "platform/interactive.h"
#include "platform/platform.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qd {
namespace platform {
namespace {

TEST(Debugger, WithoutTracerTheBreakContinues) {
    std::string err;
    int status = qdtest::RunInChildCapturingStderr(
        [] {
            if (JitDebuggerRegistered()) return 1;
            DebugOutput("only for a debugger\n");
            RealDebugBreak();
            return 0;  // still running after the break
        },
        &err);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_NE(err.find("No debugger attached; continuing"), std::string::npos) << err;
    EXPECT_EQ(err.find("only for a debugger"), std::string::npos) << err;
}

// The child asks to be traced; this process is its debugger and sees the trap.
TEST(Debugger, UnderATracerTheBreakReachesIt) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(10);
        raise(SIGSTOP);  // the tracer takes over here
        bool registered = JitDebuggerRegistered();
        DebugOutput("seen by the debugger\n");
        RealDebugBreak();
        _exit(registered ? 0 : 1);
    }
    close(err[1]);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP);
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP);
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);  // swallow the trap
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << "JitDebuggerRegistered was false under a tracer";
    std::string text;
    qdtest::ReadUntil(err[0], "debugger", 1, &text, 5);
    close(err[0]);
    EXPECT_NE(text.find("seen by the debugger"), std::string::npos);
}

// After "No Just-in-Time Debugger detected": how to attach one to this very process.
TEST(Debugger, AttachHintNamesTheProcessAndAGdbLine) {
    std::string err;
    int status = qdtest::RunInChildCapturingStderr(
        [] {
            const std::string pid = std::to_string(getpid());
            fputs(("pid " + pid + "\n").c_str(), stderr);
            fflush(stderr);
            DebuggerAttachHint();
            return 0;
        },
        &err);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    const std::string pid = err.substr(4, err.find('\n') - 4);
    EXPECT_EQ(err.substr(err.find('\n') + 1),
              "No debugger is attached to process " + pid + ". To attach one: gdb -p " + pid +
                  "\n(Once it is attached, Retry breaks into it.)\n");
}

// With a debugger attached between the Retry and the hint, the hint would tell the person to
// attach what is already there: it is left out.
TEST(Debugger, NoAttachHintWhileATracerIsAttached) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(10);
        raise(SIGSTOP);  // the tracer takes over here
        DebuggerAttachHint();
        fputs("hint given\n", stderr);
        _exit(0);
    }
    close(err[1]);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP);
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);
    std::string text;
    qdtest::ReadUntil(err[0], "hint given", 1, &text, 20);
    close(err[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(text, "hint given\n");
}

TEST(Debugger, EndProcessExitsAtOnceWithoutCleanUp) {
    std::string err;
    int status = qdtest::RunInChildCapturingStderr(
        [] {
            std::atexit([] { fputs("atexit ran\n", stderr); });
            fputs("buffered", stdout);
            RealEndProcess(7);
            return 0;
        },
        &err);
    EXPECT_TRUE(qdtest::ExitedWith(status, 7));
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace platform
}  // namespace qd
