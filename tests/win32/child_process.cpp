// Starting and running the test executable's child entry points.
#include "child_process.h"

#include <cstring>
#include <map>
#include <vector>

namespace qdtest {

namespace {
// A local static is built on first use, so registrations made by static constructors in other
// source files work in whatever order those run.
std::map<std::string, ChildMain>& Registry() {
    static std::map<std::string, ChildMain> registry;
    return registry;
}

std::string SelfPath() {
    char path[MAX_PATH];
    // A truncated path returns the full buffer size, which fails the length test below and yields
    // an empty string.
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}
}  // namespace

ChildRegistration::ChildRegistration(const char* name, ChildMain main) { Registry()[name] = main; }

bool DispatchChild(int argc, char** argv, int* exitCode) {
    if (argc < 3 || std::strcmp(argv[1], "--qd-child") != 0) {
        return false;
    }
    // For "--qd-child end_process 42" argc is 4, so the function gets argc 1 and "42" as argv[0].
    // An unregistered name exits with 125.
    auto found = Registry().find(argv[2]);
    *exitCode = found == Registry().end() ? 125 : found->second(argc - 3, argv + 3);
    return true;
}

Child::Child(const std::string& args) {
    std::string line = "\"" + SelfPath() + "\" --qd-child " + args;
    // CreateProcessA takes a non-const command line, hence the writable, terminated copy.
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
}

Child::~Child() {
    if (process_ != nullptr) {
        // A zero timeout only polls: a child still running is ended, not waited for.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, kStillRunning);
        }
        CloseHandle(process_);
    }
}

DWORD Child::Wait(DWORD deadlineMs) {
    if (process_ == nullptr) {
        return 0xFFFFFFFF;
    }
    if (WaitForSingleObject(process_, deadlineMs) != WAIT_OBJECT_0) {
        TerminateProcess(process_, kStillRunning);
        // TerminateProcess returns before the process is gone, so wait for its real end.
        WaitForSingleObject(process_, INFINITE);
        return kStillRunning;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

DWORD RunChild(const std::string& args, DWORD deadlineMs) {
    Child child(args);
    return child.Wait(deadlineMs);
}

}  // namespace qdtest
