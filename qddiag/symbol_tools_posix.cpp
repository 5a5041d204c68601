// The system's part of symbolizing on POSIX: PATH's folders, a folder's names, and a
// symbolizer started by posix_spawn, read through a pipe with poll until its end or the deadline.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "symbol_tools.h"

namespace qddiag {

namespace {

constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;  // bytes read from one run at most
constexpr int kDeadlineMs = 60000;                   // for one run

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// The program of that name in the folders of PATH, or "".
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string dir = folders.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // never the current folder
        std::string candidate = dir;
        candidate += "/";
        candidate += name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The module of that base name in dir: the exact name, else the one name that matches it
// without regard to case.
std::string FindModule(const std::string& dir, const std::string& name) {
    struct stat st;
    const std::string exact = dir + "/" + name;
    if (stat(exact.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? exact : "";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return "";
    std::string found;
    const std::string wanted = Lower(name);
    while (dirent* e = readdir(d)) {
        if (Lower(e->d_name) == wanted) {
            const std::string path = dir + "/" + e->d_name;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found = path;
        }
    }
    closedir(d);
    return found;
}

// Runs argv[0] with argv, no input, standard error discarded, and returns its output (at
// most kMaxOutput bytes, within the deadline); false when it could not run or did not end well.
bool RunTool(const std::vector<std::string>& argv, std::string* out, std::string* why) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Nothing of qddiag's environment steers the tool (no options, no debuginfod servers).
    char locale[] = "LC_ALL=C";
    char* env[] = {locale, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        *why = "cannot run " + argv[0];
        return false;
    }
    const long long deadline = NowMs() + kDeadlineMs;
    bool cut = false;
    char chunk[65536];
    for (;;) {
        const long long left = deadline - NowMs();
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            cut = true;
            break;
        }
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        out->append(chunk, static_cast<std::size_t>(n));
        if (out->size() > kMaxOutput) {
            cut = true;
            break;
        }
    }
    close(pipeFds[0]);
    if (cut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cut)
        *why = argv[0] + " took too long or wrote too much";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        *why = argv[0] + " failed";
    return !cut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qddiag
