// Child processes for tests of process-wide state: the test executable starts itself again with
// "--qd-child NAME ARGS..." and the child runs the function registered under NAME instead of the
// tests. Under wine each child is a separate wine process.
//
//   QD_CHILD(end_process) { qd::platform::RealEndProcess(std::atoi(argv[0])); return 99; }
//   EXPECT_EQ(qdtest::RunChild("end_process 42"), 42u);
#ifndef QD_TESTS_WIN32_CHILD_PROCESS_H
#define QD_TESTS_WIN32_CHILD_PROCESS_H

#include <windows.h>

#include <string>

namespace qdtest {

using ChildMain = int (*)(int argc, char** argv);

// Registers a child entry point; used through QD_CHILD.
struct ChildRegistration {
    ChildRegistration(const char* name, ChildMain main);
};

#define QD_CHILD(name)                                                                           \
    static int QdChild_##name(int argc, char** argv);                                            \
    static const ::qdtest::ChildRegistration qdChildRegistration_##name(#name, &QdChild_##name); \
    static int QdChild_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)

// Runs the registered child if the command line asks for one; sets *exitCode and returns true.
bool DispatchChild(int argc, char** argv, int* exitCode);

// A running child of this test executable.
class Child {
public:
    // Starts "--qd-child <args>"; started() tells whether CreateProcess worked.
    explicit Child(const std::string& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_ != nullptr; }
    // Waits up to deadlineMs for the end; the exit code, or kStillRunning (the child is then
    // ended by TerminateProcess so that no test leaves a process behind).
    DWORD Wait(DWORD deadlineMs = 30000);

    static constexpr DWORD kStillRunning = 0xDEADBEEF;

private:
    HANDLE process_ = nullptr;
};

// Starts a child, waits for it and returns its exit code (Child::kStillRunning on a hang,
// 0xFFFFFFFF when it could not start).
DWORD RunChild(const std::string& args, DWORD deadlineMs = 30000);

}  // namespace qdtest

#endif
