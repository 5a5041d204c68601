// Child processes and files for the tests, on POSIX and Win32.
#include "child.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qdtest {

namespace {

const char kChildVariable[] = "QD_TEST_CHILD";

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

bool MakeDir(const std::string& path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
#endif
}

std::string TempRoot() {
    std::string root = ExeDir() + "qdtmp";
    MakeDir(root);
    return root + kSep;
}

// The directories FreshDir made in this process.
std::vector<std::string>& MadeDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// Removes the lock objects of every directory FreshDir made, once the tests are over: each
// folder's objects would stay in shared memory until the machine restarts.
class LockObjectCleaner : public ::testing::Environment {
public:
    void TearDown() override {
        for (const std::string& dir : MadeDirs()) RemoveLockObjects(dir);
    }
};

const ::testing::Environment* const kCleaner =
    ::testing::AddGlobalTestEnvironment(new LockObjectCleaner);

}  // namespace

bool InChild() { return std::getenv(kChildVariable) != nullptr; }

std::string ExePath() {
    char buf[4096];
#ifdef _WIN32
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return std::string(buf, n);
#else
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
#endif
}

std::string ExeDir() {
    std::string exe = ExePath();
    size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

std::string FreshDir(const std::string& tag) {
    static int serial = 0;
    for (;;) {
        char name[64];
#ifdef _WIN32
        unsigned long pid = GetCurrentProcessId();
#else
        unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        std::snprintf(name, sizeof name, "%lu-%d", pid, serial++);
        std::string dir = TempRoot() + tag.substr(0, 40) + "-" + name;
#ifdef _WIN32
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir + kSep;
#else
        if (mkdir(dir.c_str(), 0755) == 0) {
            MadeDirs().push_back(dir);
            return dir + kSep;
        }
#endif
    }
}

std::string PlaceSelf(const std::string& dir) {
    std::string exe = ExePath();
    std::string name = exe.substr(exe.find_last_of("/\\") + 1);
    std::string target = dir + name;
#ifdef _WIN32
    CopyFileA(exe.c_str(), target.c_str(), FALSE);
    // The DLLs beside the test program go with it: the library and the sample host module.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((ExeDir() + "*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            CopyFileA((ExeDir() + found.cFileName).c_str(), (dir + found.cFileName).c_str(), FALSE);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
#else
    if (link(exe.c_str(), target.c_str()) != 0) {
        std::ifstream in(exe, std::ios::binary);
        std::ofstream out(target, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(target.c_str(), 0755);
    }
#endif
    return target;
}

int Run(const std::string& exe, const std::vector<std::string>& args) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    std::string cmd = "\"" + exe + "\"";
    for (const std::string& a : args) cmd += " \"" + a + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
#else
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
#endif
}

int RunCurrentTestInChild() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string full = std::string(info->test_suite_name()) + "." + info->name();
    std::string dir = FreshDir(info->name());
    std::string exe = PlaceSelf(dir);
#ifdef _WIN32
    SetEnvironmentVariableA(kChildVariable, "1");
#else
    setenv(kChildVariable, "1", 1);
#endif
    int status = Run(exe, {"--gtest_filter=" + full});
#ifdef _WIN32
    SetEnvironmentVariableA(kChildVariable, nullptr);
#else
    unsetenv(kChildVariable);
#endif
    return status;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

bool CreateDir(const std::string& path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
    return mkdir(path.c_str(), 0755) == 0;
#endif
}

bool DeleteDir(const std::string& path) {
#ifdef _WIN32
    return ::RemoveDirectoryA(path.c_str()) != 0;
#else
    return rmdir(path.c_str()) == 0;
#endif
}

void* LoadModule(const std::string& path) {
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* ModuleSymbol(void* module, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

#ifdef _WIN32
void RemoveLockObjects(const std::string&) {}
#else
// A folder's objects are named "<purpose>.<uid>.<device>.<inode>", the folder's identity in
// hexadecimal; a creator killed half way leaves its temporary as that name and ".new.<pid>.<n>".
void RemoveLockObjects(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return;
    char identity[64];
    std::snprintf(identity, sizeof identity, ".%llx.%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string key = identity;
    DIR* shm = opendir("/dev/shm");
    if (shm == nullptr) return;
    while (dirent* entry = readdir(shm)) {
        const std::string name = entry->d_name;
        const std::size_t at = name.find(key);
        if (at == std::string::npos) continue;
        const std::size_t end = at + key.size();
        if (end == name.size() || name.compare(end, 5, ".new.") == 0)
            unlink(("/dev/shm/" + name).c_str());
    }
    closedir(shm);
}
#endif

}  // namespace qdtest
