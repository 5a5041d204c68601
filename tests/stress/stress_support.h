// Support of the reliability tests: child roles of the test program, started in parallel in a
// fresh directory (so the profile and the log derive from it), a start barrier made of files,
// and a strict parser of log lines.
#ifndef QD_TESTS_STRESS_SUPPORT_H
#define QD_TESTS_STRESS_SUPPORT_H

#include <map>
#include <string>
#include <vector>

namespace qdstress {

// A role is a function of the test program run by "<exe> --qd-role NAME ARGS..." instead of the
// tests; its result is the process's exit code.
using RoleMain = int (*)(const std::vector<std::string>& args);
struct RoleRegistration {
    RoleRegistration(const char* name, RoleMain main);
};
#define QD_ROLE(name)                                                                           \
    static int QdRole_##name(const std::vector<std::string>& args);                             \
    static const ::qdstress::RoleRegistration qdRoleRegistration_##name(#name, &QdRole_##name); \
    static int QdRole_##name([[maybe_unused]] const std::vector<std::string>& args)

// Runs the role the command line asks for: true with *exitCode set, false for a test run.
bool DispatchRole(int argc, char** argv, int* exitCode);

struct ChildOptions {
    std::string stderrPath;     // POSIX: standard error goes to this file when not empty
    bool unprivileged = false;  // POSIX: run as nobody when the tests run as root
};

// A child running a role of a copy of the test program. The child never has a controlling
// terminal and no display, so any box it opens goes to standard error.
class Child {
public:
    Child(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
          const ChildOptions& options = ChildOptions());
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const;
    long pid() const { return pid_; }
    // The exit code, 128 + n for signal n, -1 when it never started.
    int Wait();
    // Whether it has ended, without waiting.
    bool Ended();

private:
    long pid_ = -1;
#ifdef _WIN32
    void* handle_ = nullptr;  // the process handle
#endif
    int status_ = -1;
    bool waited_ = false;
    void SetStatus(int rawStatus);
};

// Runs a role in a child and waits for it.
int RunRole(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
            const ChildOptions& options = ChildOptions());

// The start barrier: every party marks itself ready, then waits for the go file.
void MarkReady(const std::string& dir, int party);
void WaitForGo(const std::string& dir);
// The parent: waits until all parties are ready (false if one of them ended first), then
// lets them all go at once.
bool ReleaseWhenReady(const std::string& dir, int parties, std::vector<Child*> children);

// A fresh directory with a copy of the test program and a profile holding these options.
struct Place {
    std::string dir;
    std::string exe;
    std::string ini() const { return dir + "QDDIAGNOSTIC.INI"; }
    std::string log() const { return dir + "QDDIAGNOSTIC.TXT"; }
};
Place MakePlace(const std::string& tag, const std::vector<std::string>& options);
std::string ProfileText(const std::vector<std::string>& options);

// One message line of the log, taken apart.
struct LogLine {
    std::string kind;
    long long counter = 0;
    std::string path;
    long long line = 0;
    bool hasText = false;
    std::string text;
};
// Parses "MM/DD/YY HH:MM:SS KIND counter, path, line N. MESSAGE: text" (or the form without
// text); false when the line does not have exactly that shape.
bool ParseLogLine(const std::string& s, LogLine* out);
// Whether the first three lines are the log's header.
bool IsLogHeader(const std::vector<std::string>& lines);

void SleepMs(int ms);

}  // namespace qdstress

#endif
