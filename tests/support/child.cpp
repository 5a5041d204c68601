// The platform-neutral half of the children: the role registry and dispatch, the runner's
// main, fresh folders with copies of the test program, the current test case run again, and
// waiting with a deadline.
#include "child.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "files.h"
#include "process.h"

namespace qdtest {

const char kChildVariable[] = "QD_TEST_CHILD";

namespace {

const char kRoleFlag[] = "--qd-role";

std::map<std::string, RoleMain>& Roles() {
    static std::map<std::string, RoleMain> roles;
    return roles;
}

// Runs the role the command line asks for: true with *exitCode set, false for a test run.
bool DispatchRole(int argc, char** argv, int* exitCode) {
    if (argc < 3 || std::strcmp(argv[1], kRoleFlag) != 0) return false;
    auto role = Roles().find(argv[2]);
    const std::vector<std::string> args(argv + 3, argv + argc);
    *exitCode = role == Roles().end() ? 125 : role->second(args);
    return true;
}

// The fresh folders made during the running case of this runner, removed when it passes.
std::vector<std::string>& CaseFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// Removes the fresh folders of a case that passed or was skipped, and names those of a case
// that failed, which stay for a look at what its children left there. Only the runner that
// ctest started does this: a case run again in a child makes its folders inside the one its
// copy was placed in, which the runner's case removes with it.
class CaseFolderCleaner : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const bool failed = info.result() != nullptr && info.result()->Failed();
        for (const std::string& folder : CaseFolders()) {
            if (failed) {
                std::printf("kept for a look: %s\n", folder.c_str());
            } else {
                RemoveTree(folder);
            }
        }
        CaseFolders().clear();
    }
};

std::string TempRoot() {
    const std::string root = ExeDir() + "qdtmp";
    CreateDir(root);  // made by the first case, there from then on
    return root + kPathSeparator;
}

}  // namespace

// ---- The running test program ----------------------------------------------------------------

std::string ExeDir() {
    const std::string exe = ExePath();
    const std::size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

std::string FreshDir(const std::string& tag) {
    static int serial = 0;
    for (;;) {
        const std::string dir = TempRoot() + tag.substr(0, 40) + "-" +
                                std::to_string(process::CurrentId()) + "-" +
                                std::to_string(serial++);
        if (CreateDir(dir)) {
            // Folders made outside a case (a suite's set-up) may serve several cases: kept.
            if (!InChild() && ::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
                CaseFolders().push_back(dir);
            return dir + kPathSeparator;
        }
    }
}

std::string PlaceSelf(const std::string& dir) {
    const std::string exe = ExePath();
    const std::string target = dir + exe.substr(exe.find_last_of("/\\") + 1);
    CopyProgram(exe, target);
    process::CopyCompanions(dir);
    return target;
}

std::string CurrentTestTag() {
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : tag)
        if (c == '/') c = '_';  // parameterised names carry a slash
    return tag;
}

std::string CurrentTestFilter() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

std::string PlaceInFreshDir(std::string* dir) {
    *dir = FreshDir(CurrentTestTag());
    return PlaceSelf(*dir);
}

// ---- Children --------------------------------------------------------------------------------

int Child::Wait(int deadlineMs) {
    if (!started()) return kNotStarted;
    if (deadlineMs == kForever) {
        Poll(true);
        return status_;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!Poll(false)) {
        if (std::chrono::steady_clock::now() >= end) {
            Kill();
            Poll(true);
            status_ = kStillRunning;
            break;
        }
        process::SleepMs(2);
    }
    return status_;
}

bool Child::Ended() { return !started() || Poll(false); }

// ---- Roles -----------------------------------------------------------------------------------

RoleRegistration::RoleRegistration(const char* name, RoleMain main) { Roles()[name] = main; }

std::vector<std::string> RoleArgs(const std::string& role, const std::vector<std::string>& args) {
    std::vector<std::string> all = {kRoleFlag, role};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

int RunRole(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
            const ChildOptions& options) {
    Child child(exe, RoleArgs(role, args), options);
    return child.Wait();
}

int RunTests(int argc, char** argv) {
    int exitCode = 0;
    if (DispatchRole(argc, argv, &exitCode)) return exitCode;
    // The library's settings from the environment are each case's own to give: none reach a
    // case from the shell that runs the tests. A role or a case run again in a child keeps
    // what its parent gave it.
    if (!InChild()) process::UnsetVariablesStartingWith("QDDIAGNOSTIC_");
    ::testing::InitGoogleTest(&argc, argv);
    if (!InChild()) ::testing::UnitTest::GetInstance()->listeners().Append(new CaseFolderCleaner);
    return RUN_ALL_TESTS();
}

// ---- The current test case in a child ----------------------------------------------------------

bool InChild() { return std::getenv(kChildVariable) != nullptr; }

int RunCurrentTestInChild() {
    std::string dir;
    const std::string exe = PlaceInFreshDir(&dir);
    ChildOptions options;
    options.env.push_back(std::string(kChildVariable) + "=1");
    Child child(exe, {CurrentTestFilter()}, options);
    return child.Wait();
}

}  // namespace qdtest
