// Processes for the qddiag tests: children of the test support library with their output in
// files, and on Win32 the library's boxes pressed as a person would.
#include "tool_runner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "files.h"

#ifdef _WIN32
#include <windows.h>

#include "box_presser.h"
#else
#include <sys/stat.h>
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

}  // namespace

Background::Background(const std::string& exe, const std::vector<std::string>& args,
                       const RunOptions& options) {
    const std::string io = qdtest::FreshDir("io");
    qdtest::ChildOptions child;
    child.cwd = options.cwd;
    child.unprivileged = options.unprivileged;
    child.uid = options.uid;
    child.env = options.env;
    child.stdoutPath = outPath_ = io + "out.txt";
    child.stderrPath = errPath_ = io + "err.txt";
    child_.reset(new qdtest::Child(exe, args, child));
#ifdef _WIN32
    std::vector<qdtest::BoxAnswer> script;
    for (Press press : options.boxes)
        script.push_back({"Quadrel Diagnostic Library", press == Press::kOk ? IDOK : IDIGNORE});
    if (child_->started() && !script.empty()) {
        presser_.reset(new qdtest::BoxPresser(script, 60000, static_cast<DWORD>(child_->pid())));
    }
#endif
}

Background::~Background() = default;

bool Background::started() const { return child_->started(); }

int Background::Wait(int timeoutMs) {
    const int status = child_->Wait(timeoutMs);
    return status == qdtest::Child::kStillRunning ? -1 : status;
}

void Background::Kill() {
    child_->Kill();
    child_->Wait();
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

std::string Listing(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string line = e.path().filename().string();
        const fs::file_status st = fs::symlink_status(e.path(), ec);
        if (fs::is_symlink(st)) {
            line += " -> " + fs::read_symlink(e.path(), ec).string();
        } else if (fs::is_regular_file(st)) {
            line += " " + std::to_string(fs::file_size(e.path(), ec));
        } else {
            line += fs::is_directory(st) ? " (folder)" : " (other)";
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

bool PlantLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
    (void)target;
    (void)link;
    return false;
#else
    return symlink(target.c_str(), link.c_str()) == 0 && lchown(link.c_str(), 65534, 65534) == 0;
#endif
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace qdtool
