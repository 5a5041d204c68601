// Processes for the qddiag tests: POSIX with fork and exec in a session of their own, Win32
// with CreateProcess and inheritable file handles.
#include "tool_runner.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "files.h"

#ifdef _WIN32
#include <windows.h>

#include "box_presser.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qdtool {

namespace {

std::string WithoutCr(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string Slurp(const std::string& path) { return WithoutCr(qdtest::ReadFile(path)); }

#ifdef _WIN32
// One argument as the C runtime splits a command line again: quoted, with the backslashes in
// front of a quote (and at the end) doubled.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

Background::Background(const std::string& exe, const std::vector<std::string>& args,
                       const RunOptions& options) {
    const std::string io = qdtest::FreshDir("io");
    outPath_ = io + "out.txt";
    errPath_ = io + "err.txt";
    std::fflush(nullptr);
#ifdef _WIN32
    std::string line = Quoted(exe);
    for (const std::string& a : args) line += " " + Quoted(a);
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = Inheritable(outPath_, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = Inheritable(errPath_, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    started_ = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi) != 0;
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (started_) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        std::vector<qdtest::BoxAnswer> script;
        for (Press press : options.boxes)
            script.push_back({"Quadrel Diagnostic Library", press == Press::kOk ? IDOK : IDIGNORE});
        if (!script.empty()) presser_ = new qdtest::BoxPresser(script, 60000, pi.dwProcessId);
    }
#else
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: nobody could answer a prompt there
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QD_TEST_CHILD");
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
        if (options.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(124);
        std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    started_ = pid > 0;
    pid_ = pid;
#endif
}

Background::~Background() {
    Kill();
#ifdef _WIN32
    delete static_cast<qdtest::BoxPresser*>(presser_);
    if (process_ != nullptr) CloseHandle(static_cast<HANDLE>(process_));
#endif
}

int Background::Wait(int timeoutMs) {
    if (!started_) return -1;
    if (ended_) return status_;
#ifdef _WIN32
    HANDLE process = static_cast<HANDLE>(process_);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        Kill();
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    status_ = static_cast<int>(code);
#else
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            Kill();
            return -1;
        }
        SleepMs(5);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    ended_ = true;
    return status_;
}

void Background::Kill() {
    if (!started_ || ended_) return;
#ifdef _WIN32
    TerminateProcess(static_cast<HANDLE>(process_), 0xDEAD);
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
#else
    kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(pid_), &status, 0);
#endif
    ended_ = true;
    status_ = -1;
}

std::string Background::Out() const { return Slurp(outPath_); }
std::string Background::Err() const { return Slurp(errPath_); }

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& options) {
    Background process(exe, args, options);
    RunResult r;
    r.status = process.Wait(120000);
    r.out = process.Out();
    r.err = process.Err();
    return r;
}

RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    return RunProgram(ToolPath(), args, options);
}

std::string ToolPath() { return qdtest::ExeDir() + "qddiag" + kExeSuffix; }
std::string PeerPath() { return qdtest::ExeDir() + "qd_qddiag_peer" + kExeSuffix; }

std::string PlacePeer(const std::string& dir) {
    const std::string to = dir + "qd_qddiag_peer" + kExeSuffix;
#ifdef _WIN32
    CopyFileA(PeerPath().c_str(), to.c_str(), FALSE);
    CopyFileA((qdtest::ExeDir() + "QDDebugApi.dll").c_str(), (dir + "QDDebugApi.dll").c_str(),
              FALSE);
#else
    qdtest::WriteFile(to, qdtest::ReadFile(PeerPath()));
    chmod(to.c_str(), 0755);
#endif
    return to;
}

bool AwaitFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (qdtest::FileExists(path)) return true;
        SleepMs(5);
    }
    return qdtest::FileExists(path);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool CanDropPrivileges() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

void ChangeMode(const std::string& path, unsigned mode) {
#ifdef _WIN32
    (void)path;
    (void)mode;
#else
    chmod(path.c_str(), static_cast<mode_t>(mode));
#endif
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace qdtool
