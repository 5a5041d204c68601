// The POSIX runner of children: fork and exec, with everything the child gets prepared before
// the fork (after it, a child of a threaded parent may only make system calls), and waitpid.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "child.h"
#include "process.h"

extern char** environ;

namespace qdtest {

namespace process {

unsigned long CurrentId() { return static_cast<unsigned long>(getpid()); }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CopyCompanions(const std::string&) {}  // the shared libraries are found by their rpath

}  // namespace process

std::string ExePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void* LoadModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

void process::UnsetVariablesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string pair = *e;
        if (pair.compare(0, prefix.size(), prefix) == 0)
            names.push_back(pair.substr(0, pair.find('=')));
    }
    for (const std::string& name : names) unsetenv(name.c_str());
}

namespace {

bool NameIs(const std::string& pair, const std::string& name) {
    return pair.compare(0, name.size() + 1, name + "=") == 0;
}

// This process's environment without a display, with the options' pairs replacing any of the
// same name.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY"};
    for (const std::string& pair : options.env) names.push_back(pair.substr(0, pair.find('=')));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string& name : names) replaced = replaced || NameIs(*e, name);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// In the forked child, system calls only: a session of its own (no controlling terminal), no
// standard input, the requested standard output and error, folder and user, then the program.
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, const ChildOptions& options) {
    setsid();
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, STDIN_FILENO);
    const std::string* outputs[] = {&options.stdoutPath, &options.stderrPath};
    for (int i = 0; i < 2; ++i) {
        if (outputs[i]->empty()) continue;
        const int fd = open(outputs[i]->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, i == 0 ? STDOUT_FILENO : STDERR_FILENO);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(121);
    const int uid = options.uid >= 0 ? options.uid : options.unprivileged ? 65534 : -1;
    if (uid >= 0 && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
         setuid(static_cast<uid_t>(uid)) != 0)) {
        _exit(126);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return Child::kNotStarted;
}

}  // namespace

Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const ChildOptions& options) {
    std::vector<std::string> argvTexts = {exe};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = ChildEnvironment(options);
    const std::vector<char*> argv = Pointers(argvTexts);
    const std::vector<char*> envp = Pointers(envTexts);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) ExecChild(argv.data(), envp.data(), options);
    pid_ = pid;
}

Child::~Child() {
    if (!started()) return;
    if (!Poll(false)) Kill();
    Poll(true);
}

bool Child::Poll(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t got;
    while ((got = waitpid(static_cast<pid_t>(pid_), &status, block ? 0 : WNOHANG)) < 0 &&
           errno == EINTR) {
    }
    if (got != static_cast<pid_t>(pid_)) return false;
    status_ = DecodeStatus(status);
    ended_ = true;
    return true;
}

void Child::Kill() {
    if (started() && !ended_) kill(static_cast<pid_t>(pid_), SIGKILL);
}

}  // namespace qdtest
