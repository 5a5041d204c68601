// The system's part of symbolizing on Win32: the folder of qddiag.exe and PATH's folders, a
// folder's names, and a symbolizer started by CreateProcess with its output on a pipe, read
// until its end or the deadline.
#include <windows.h>

#include <string>

#include "symbol_tools.h"

namespace qddiag {

namespace {

constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;  // bytes read from one run at most
constexpr DWORD kDeadlineMs = 60000;                 // for one run

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string OwnFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "";
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// One argument as the C runtime's parser reads it back (CommandLineToArgvW's rules).
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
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

// An environment of the tool's own: what the system's libraries need, nothing that steers the
// tool.
std::string Environment() {
    std::string block;
    char root[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("SystemRoot", root, sizeof root);
    if (n > 0 && n < sizeof root) block += std::string("SystemRoot=") + root + '\0';
    block += "LC_ALL=C";
    block += '\0';
    return block + '\0';
}

// Reads what the pipe holds until the process has ended and the pipe is empty, the output is
// too long or the deadline passed; false in the last two cases.
bool ReadUntilEnd(HANDLE pipe, HANDLE process, std::string* out) {
    const DWORD start = GetTickCount();
    char chunk[65536];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
        if (available > 0) {
            DWORD n = 0;
            if (!ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) || n == 0) return true;
            out->append(chunk, n);
            if (out->size() > kMaxOutput) return false;
            continue;
        }
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            // Ended: what it wrote last is in the pipe already.
            if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0)
                continue;
            return true;
        }
        if (GetTickCount() - start >= kDeadlineMs) return false;
        Sleep(5);
    }
}

}  // namespace

std::string FindProgram(const std::string& name) {
    const std::string file = name + ".exe";
    const std::string own = OwnFolder();
    if (!own.empty() && IsFile(own + file)) return own + file;
    char path[32768];
    const DWORD n = GetEnvironmentVariableA("PATH", path, sizeof path);
    const std::string folders = n > 0 && n < sizeof path ? std::string(path, n) : "";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(';', start);
        if (end == std::string::npos) end = folders.size();
        std::string dir = folders.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: never the current one.
        if (dir.size() < 3 || dir[1] != ':' || (dir[2] != '\\' && dir[2] != '/')) continue;
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        if (IsFile(dir + file)) return dir + file;
    }
    return "";
}

std::string FindModule(const std::string& dir, const std::string& name) {
    // The system compares names without regard to case itself.
    const std::string path = dir + "\\" + name;
    return IsFile(path) ? path : "";
}

bool RunTool(const std::vector<std::string>& argv, std::string* out, std::string* why) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        *why = "no pipe";
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE none =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = writeEnd;
    startup.hStdError = none;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
    std::string environment = Environment();
    PROCESS_INFORMATION process = {};
    const bool started =
        CreateProcessA(argv[0].c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       &environment[0], nullptr, &startup, &process) != FALSE;
    CloseHandle(writeEnd);
    if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
    if (!started) {
        CloseHandle(readEnd);
        *why = "cannot run " + argv[0];
        return false;
    }
    const bool whole = ReadUntilEnd(readEnd, process.hProcess, out);
    if (!whole) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    if (!whole)
        *why = argv[0] + " took too long or wrote too much";
    else if (code != 0)
        *why = argv[0] + " failed";
    return whole && code == 0;
}

}  // namespace qddiag
