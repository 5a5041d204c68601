// The Win32 runner of children: CreateProcess with a command line the runtime splits back into
// the same arguments, and the process handle to wait on. Under wine each child is a separate
// wine process.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "process.h"

namespace qdtest {

namespace process {

unsigned long CurrentId() { return GetCurrentProcessId(); }

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

// The DLLs beside the test program go with it: the library and the sample host module.
void CopyCompanions(const std::string& dir) {
    const std::string from = ExeDir();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        CopyFileA((from + found.cFileName).c_str(), (dir + found.cFileName).c_str(), FALSE);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void UnsetVariablesStartingWith(const std::string& prefix) {
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) return;
    std::vector<std::string> names;
    for (const char* e = block; *e != '\0'; e += std::strlen(e) + 1) {
        const std::string pair = e;
        if (pair.compare(0, prefix.size(), prefix) == 0)
            names.push_back(pair.substr(0, pair.find('=')));
    }
    FreeEnvironmentStringsA(block);
    for (const std::string& name : names) SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace process

std::string ExePath() {
    char buf[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return n < sizeof buf ? std::string(buf, n) : std::string();
}

void* LoadModule(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
}

void* ModuleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

namespace {

// One argument of a command line as the runtime splits it: backslashes before a quote, or before
// the closing quote (a folder's trailing separator), are doubled.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

// Sets the options' variables in this process while the child is created (it inherits them),
// and puts the earlier values back afterwards.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const std::vector<std::string>& pairs) {
        for (const std::string& pair : pairs) {
            const std::size_t eq = pair.find('=');
            const std::string name = pair.substr(0, eq);
            char old[32768];
            const DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
            saved_.push_back({name, std::string(old, n < sizeof old ? n : 0), n != 0});
            SetEnvironmentVariableA(name.c_str(), pair.c_str() + eq + 1);
        }
    }
    ~EnvironmentScope() {
        for (const Saved& s : saved_)
            SetEnvironmentVariableA(s.name.c_str(), s.existed ? s.value.c_str() : nullptr);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    struct Saved {
        std::string name;
        std::string value;
        bool existed;
    };
    std::vector<Saved> saved_;
};

// A file handle the child inherits as one of its standard streams.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The standard streams the options ask for: no input, output and error into their files; or
// none at all, and the child shares this process's streams.
class StandardStreams {
public:
    explicit StandardStreams(const ChildOptions& options) {
        if (options.stdoutPath.empty() && options.stderrPath.empty()) return;
        handles_[0] = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        handles_[1] = options.stdoutPath.empty()
                          ? GetStdHandle(STD_OUTPUT_HANDLE)
                          : Inheritable(options.stdoutPath, GENERIC_WRITE, CREATE_ALWAYS);
        handles_[2] = options.stderrPath.empty()
                          ? GetStdHandle(STD_ERROR_HANDLE)
                          : Inheritable(options.stderrPath, GENERIC_WRITE, CREATE_ALWAYS);
        owned_[1] = !options.stdoutPath.empty();
        owned_[2] = !options.stderrPath.empty();
        used_ = true;
    }
    ~StandardStreams() {
        for (int i = 0; i < 3; ++i)
            if (owned_[i] && handles_[i] != INVALID_HANDLE_VALUE) CloseHandle(handles_[i]);
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    void Apply(STARTUPINFOA* si) const {
        if (!used_) return;
        si->dwFlags |= STARTF_USESTDHANDLES;
        si->hStdInput = handles_[0];
        si->hStdOutput = handles_[1];
        si->hStdError = handles_[2];
    }

private:
    HANDLE handles_[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    bool owned_[3] = {true, false, false};
    bool used_ = false;
};

}  // namespace

Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const ChildOptions& options) {
    std::string cmd = Quoted(exe);
    for (const std::string& a : args) cmd += " " + Quoted(a);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    const StandardStreams streams(options);
    streams.Apply(&si);
    PROCESS_INFORMATION pi{};
    std::fflush(nullptr);
    EnvironmentScope env(options.env);
    if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        handle_ = pi.hProcess;
        pid_ = static_cast<long>(pi.dwProcessId);
    }
}

Child::~Child() {
    if (!started()) return;
    if (!Poll(false)) Kill();
    Poll(true);
    CloseHandle(handle_);
}

bool Child::Poll(bool block) {
    if (ended_) return true;
    if (WaitForSingleObject(handle_, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    status_ = static_cast<int>(code);
    ended_ = true;
    return true;
}

void Child::Kill() {
    if (started() && !ended_) TerminateProcess(handle_, 0xDEAD);
}

}  // namespace qdtest
