// Running qddiag and a program that uses the library the way a person or a CI script does:
// separate processes in real folders, their standard output and error captured in files, never
// a controlling terminal (POSIX) and, where asked, as the unprivileged user 65534.
#ifndef QD_TESTS_QDDIAG_TOOL_RUNNER_H
#define QD_TESTS_QDDIAG_TOOL_RUNNER_H

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "library_files.h"

namespace qdtool {

#ifdef _WIN32
constexpr char kExeSuffix[] = ".exe";
constexpr char kSep = '\\';
#else
constexpr char kExeSuffix[] = "";
constexpr char kSep = '/';
#endif

constexpr const char* kIni = qdtest::kIniFile;
constexpr const char* kLog = qdtest::kLogFile;

// A button a person presses on one of the library's boxes (Win32; on POSIX, without a terminal,
// the boxes go to standard error and answer themselves).
enum class Press { kOk, kIgnore };

struct RunOptions {
    std::string cwd;               // working directory; empty: this process's
    bool unprivileged = false;     // POSIX, when run as root: as uid and gid 65534
    int uid = -1;                  // POSIX, when run as root: as this uid and gid instead
    std::vector<Press> boxes;      // Win32: pressed on the library's boxes, in order, if they come
    std::vector<std::string> env;  // NAME=value pairs set for the process only
};

// The release-build notice, answered.
inline RunOptions PressingNotice() {
    RunOptions o;
    o.boxes = {Press::kOk};
    return o;
}

struct RunResult {
    int status = -1;       // exit status; 128 + n for signal n; -1 when it did not run or end
    std::string out, err;  // without CR
};

// qddiag beside this runner, with these arguments.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options = {});
// Any program.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A program left running, its output going to files, ended (killed) at the latest with the
// object.
class Background {
public:
    Background(const std::string& exe, const std::vector<std::string>& args,
               const RunOptions& options = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const;
    // Waits up to timeoutMs for the end; the exit status, or -1 (the process is killed then).
    int Wait(int timeoutMs);
    void Kill();
    std::string Out() const;  // what it has written so far, without CR
    std::string Err() const;

private:
    std::unique_ptr<qdtest::Child> child_;
    std::string outPath_, errPath_;
#ifdef _WIN32
    std::shared_ptr<void> presser_;  // a BoxPresser for the library's boxes
#endif
};

// The path of qddiag and of the test program that uses the library.
std::string ToolPath();
std::string PeerPath();
// Copies the test program (with the library's DLL on Win32) into dir; returns its path there.
std::string PlacePeer(const std::string& dir);

// Waits up to timeoutMs until the file exists.
bool AwaitFile(const std::string& path, int timeoutMs);
void SleepMs(int ms);

// POSIX: whether this process runs as root, so that it can run others as uid 65534.
bool CanDropPrivileges();
// POSIX: changes the mode bits of a file or folder.
void ChangeMode(const std::string& path, unsigned mode);

// The entries of a folder, one to a line: name, kind (a link with what it says), size. Two
// listings are equal when nothing in the folder was created, removed or changed in size.
std::string Listing(const std::string& dir);

// POSIX, as root: a symbolic link at link to target, owned by uid and gid 65534, as another
// user would plant it.
bool PlantLink(const std::string& target, const std::string& link);

// Whether text contains part, for EXPECT_PRED2.
bool Contains(const std::string& text, const std::string& part);

// The JSON string of a path as --json writes it (quotes and backslashes escaped).
std::string JsonString(const std::string& text);

}  // namespace qdtool

#endif
