// Child roles, parallel children, the file barrier and the log line parser.
#include "stress_support.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "child.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qdstress {

namespace {

std::map<std::string, RoleMain>& Roles() {
    static std::map<std::string, RoleMain> roles;
    return roles;
}

#ifdef _WIN32
// One argument of a command line as the runtime splits it: backslashes before a quote, or before
// the closing quote (a directory's trailing separator), are doubled.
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
#else
// In the forked child, before exec: no terminal, no display, the requested standard error.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    setsid();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (!options.stderrPath.empty()) {
        int err = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
    }
    if (options.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}
#endif

}  // namespace

RoleRegistration::RoleRegistration(const char* name, RoleMain main) { Roles()[name] = main; }

bool DispatchRole(int argc, char** argv, int* exitCode) {
    if (argc < 3 || std::strcmp(argv[1], "--qd-role") != 0) return false;
    auto role = Roles().find(argv[2]);
    std::vector<std::string> args(argv + 3, argv + argc);
    *exitCode = role == Roles().end() ? 125 : role->second(args);
    return true;
}

Child::Child(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
             const ChildOptions& options) {
    std::vector<std::string> argv = {exe, "--qd-role", role};
    argv.insert(argv.end(), args.begin(), args.end());
    std::fflush(nullptr);
#ifdef _WIN32
    (void)options;
    std::string cmd;
    for (const std::string& a : argv) cmd += Quoted(a) + " ";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        handle_ = pi.hProcess;
        pid_ = static_cast<long>(pi.dwProcessId);
    }
#else
    pid_t pid = fork();
    if (pid == 0) ExecChild(argv, options);
    pid_ = pid;
#endif
}

Child::~Child() { Wait(); }

bool Child::started() const { return pid_ > 0; }

int Child::Wait() {
    if (waited_ || !started()) return status_;
#ifdef _WIN32
    WaitForSingleObject(handle_, INFINITE);
    SetStatus(0);
#else
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    SetStatus(status);
#endif
    return status_;
}

bool Child::Ended() {
    if (waited_ || !started()) return true;
#ifdef _WIN32
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
    SetStatus(0);
#else
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) != static_cast<pid_t>(pid_))
        return false;
    SetStatus(status);
#endif
    return true;
}

void Child::SetStatus(int rawStatus) {
    waited_ = true;
#ifdef _WIN32
    (void)rawStatus;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    CloseHandle(handle_);
    status_ = static_cast<int>(code);
#else
    status_ = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : 128 + WTERMSIG(rawStatus);
#endif
}

int RunRole(const std::string& exe, const std::string& role, const std::vector<std::string>& args,
            const ChildOptions& options) {
    Child child(exe, role, args, options);
    return child.Wait();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void MarkReady(const std::string& dir, int party) {
    qdtest::WriteFile(dir + "ready." + std::to_string(party), "");
}

void WaitForGo(const std::string& dir) {
    while (!qdtest::FileExists(dir + "go")) SleepMs(1);
}

bool ReleaseWhenReady(const std::string& dir, int parties, std::vector<Child*> children) {
    for (int p = 0; p < parties; ++p) {
        while (!qdtest::FileExists(dir + "ready." + std::to_string(p))) {
            for (Child* c : children)
                if (c->Ended()) return false;
            SleepMs(2);
        }
    }
    return qdtest::WriteFile(dir + "go", "");
}

std::string ProfileText(const std::vector<std::string>& options) {
    std::string text = "[DIAGNOSTIC_OPTIONS]\r\n";
    for (const std::string& o : options) text += o + "\r\n";
    return text;
}

Place MakePlace(const std::string& tag, const std::vector<std::string>& options) {
    Place place;
    place.dir = qdtest::FreshDir(tag);
    place.exe = qdtest::PlaceSelf(place.dir);
    qdtest::WriteFile(place.ini(), ProfileText(options));
    return place;
}

namespace {

// Consumes exactly the expected text at *pos.
bool Take(const std::string& s, std::size_t* pos, const char* expected) {
    std::size_t n = std::strlen(expected);
    if (s.compare(*pos, n, expected) != 0) return false;
    *pos += n;
    return true;
}

// "DD/DD/DD" with sep '/', or "DD:DD:DD" with ':'.
bool TakeTriple(const std::string& s, std::size_t* pos, char sep) {
    if (*pos + 8 > s.size()) return false;
    for (int i = 0; i < 8; ++i) {
        char c = s[*pos + i];
        bool ok = (i % 3 == 2) ? c == sep : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    *pos += 8;
    return true;
}

bool TakeNumber(const std::string& s, std::size_t* pos, long long* value) {
    std::size_t start = *pos;
    if (*pos < s.size() && s[*pos] == '-') ++*pos;
    std::size_t digits = *pos;
    while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) ++*pos;
    if (*pos == digits) return false;
    *value = std::strtoll(s.c_str() + start, nullptr, 10);
    return true;
}

}  // namespace

bool ParseLogLine(const std::string& s, LogLine* out) {
    std::size_t pos = 0;
    if (!TakeTriple(s, &pos, '/') || !Take(s, &pos, " ") || !TakeTriple(s, &pos, ':') ||
        !Take(s, &pos, " "))
        return false;
    const char* kinds[] = {"CRITICAL ERROR", "ASSERT", "TRACE"};
    out->kind.clear();
    for (const char* k : kinds)
        if (Take(s, &pos, k)) {
            out->kind = k;
            break;
        }
    if (out->kind.empty() || !Take(s, &pos, " ")) return false;
    // The counter: "% 4d" below 10000 (blank sign position, width four), "%d" from then on.
    std::size_t counterStart = pos;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!TakeNumber(s, &pos, &out->counter)) return false;
    std::size_t width = pos - counterStart;
    std::size_t digits = std::to_string(out->counter).size();
    std::size_t expected = out->counter < 10000 ? (digits + 1 > 4 ? digits + 1 : 4) : digits;
    if (width != expected) return false;
    if (!Take(s, &pos, ", ")) return false;
    // The path may hold anything, so the line field is found from the end.
    std::size_t lineField = s.rfind(", line ");
    std::size_t message = s.find(". MESSAGE: ", pos);
    out->hasText = message != std::string::npos;
    if (out->hasText) lineField = s.rfind(", line ", message);
    if (lineField == std::string::npos || lineField < pos) return false;
    out->path = s.substr(pos, lineField - pos);
    pos = lineField + 7;
    if (!TakeNumber(s, &pos, &out->line)) return false;
    if (!out->hasText) return pos == s.size();
    if (!Take(s, &pos, ". MESSAGE: ")) return false;
    out->text = s.substr(pos);
    return out->text.find('\n') == std::string::npos;
}

bool IsLogHeader(const std::vector<std::string>& lines) {
    if (lines.size() < 3 || lines[0] != "* Quadrel Diagnostic Log File *" || !lines[2].empty())
        return false;
    std::size_t pos = 0;
    const std::string& t = lines[1];
    return TakeTriple(t, &pos, '/') && Take(t, &pos, "   ") && TakeTriple(t, &pos, ':') &&
           pos == t.size();
}

}  // namespace qdstress
