// The log held open between lines (posix/held_log.h) keeps every promise that opening it per line
// gives, tested with the real acts: other processes renaming, replacing, removing, recreating
// and truncating the log; a client's close-all loop with its own files taking our numbers; fork
// and exec; and file systems the watch cannot follow.
#include "platform/posix/held_log.h"
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace qd {
namespace platform {
namespace {

using qdtest::ReadFile;
using qdtest::WriteFile;

const char kNotifier[] = "anon_inode:inotify";

// Every open descriptor of this process and what it is open on.
std::map<int, std::string> OpenFiles() {
    std::map<int, std::string> files;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return files;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd == own) continue;
        char target[4096];
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target);
        files[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    }
    closedir(d);
    return files;
}

// The descriptor open on path, or -1; and the one of our inotify instance, or -1.
int DescriptorOf(const std::string& path) {
    for (const auto& f : OpenFiles())
        if (f.second == path) return f.first;
    return -1;
}
int NotifierDescriptor() { return DescriptorOf(kNotifier); }

// Runs a shell command in dir as another process would: the real act on the real files.
int Sh(const std::string& dir, const std::string& command) {
    const std::string script = "cd '" + dir + "' && " + command;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A forked child's gtest failures count only in the child: its exit status carries them.
int Outcome() { return ::testing::Test::HasFailure() ? 1 : 0; }

class HeldLog : public qdtest::TempDirTest {
protected:
    void TearDown() override {
        posix::RestoreSystemCalls();
        TempDirTest::TearDown();
    }
    std::string log() const { return Path("QDDIAGNOSTIC.TXT"); }
    bool Line(const std::string& text) {
        const std::string line = text + "\n";
        return LogFileAppend(log().c_str(), line.data(), line.size());
    }
    bool Held() const { return posix::LogIsHeld(log().c_str()); }
};

// ---- The name's acts: the next line goes to the file the name names now ---------------------

struct Act {
    const char* what;
    const char* command;  // run in the log's folder between the two lines
    const char* log;      // what the log holds afterwards
    const char* old;      // what log.1 holds afterwards, null when there is none
};

const Act kActs[] = {
    {"deleted", "rm QDDIAGNOSTIC.TXT", "two\n", nullptr},
    {"renamed away (rotation)", "mv QDDIAGNOSTIC.TXT log.1", "two\n", "one\n"},
    {"renamed away with a new empty file in its place",
     "mv QDDIAGNOSTIC.TXT log.1 && : > QDDIAGNOSTIC.TXT", "two\n", "one\n"},
    {"replaced atomically", "printf 'new\\n' > tmp && mv tmp QDDIAGNOSTIC.TXT", "new\ntwo\n",
     nullptr},
    {"deleted and recreated", "rm QDDIAGNOSTIC.TXT && printf 'other\\n' > QDDIAGNOSTIC.TXT",
     "other\ntwo\n", nullptr},
    {"truncated by another process's start", "printf 'header\\n' > QDDIAGNOSTIC.TXT",
     "header\ntwo\n", nullptr},
    {"copied and truncated", "cp QDDIAGNOSTIC.TXT log.1 && truncate -s 0 QDDIAGNOSTIC.TXT", "two\n",
     "one\n"},
    {"a hard link moved over it", "printf 'linked\\n' > other && ln -f other QDDIAGNOSTIC.TXT",
     "linked\ntwo\n", nullptr},
};

TEST_F(HeldLog, TheNextLineGoesToTheFileTheNameNamesNow) {
    for (const Act& act : kActs) {
        SCOPED_TRACE(act.what);
        Sh(Dir(), "rm -f QDDIAGNOSTIC.TXT log.1 other");
        ASSERT_TRUE(Line("one"));
        EXPECT_TRUE(Held()) << "the log is held between lines";
        EXPECT_EQ(ReadFile(log()), "one\n") << "a line is in the file when the call returns";
        ASSERT_EQ(Sh(Dir(), act.command), 0);
        ASSERT_TRUE(Line("two"));
        EXPECT_EQ(ReadFile(log()), act.log);
        if (act.old != nullptr) {
            EXPECT_EQ(ReadFile(Path("log.1")), act.old);
        }
        EXPECT_TRUE(Held());
        ASSERT_TRUE(Line("three"));
        EXPECT_EQ(ReadFile(log()), std::string(act.log) + "three\n");
    }
}

// The folder itself renamed, and a new one made under its name.
TEST_F(HeldLog, AFolderRenamedAwayIsFollowedByName) {
    const std::string folder = Path("app");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/QDDIAGNOSTIC.TXT";
    ASSERT_TRUE(LogFileAppend(path.c_str(), "one\n", 4));
    ASSERT_TRUE(posix::LogIsHeld(path.c_str()));
    ASSERT_EQ(Sh(Dir(), "mv app app.old && mkdir app"), 0);
    ASSERT_TRUE(LogFileAppend(path.c_str(), "two\n", 4));
    EXPECT_EQ(ReadFile(Path("app.old/QDDIAGNOSTIC.TXT")), "one\n");
    EXPECT_EQ(ReadFile(path), "two\n");
}

// Permissions count again after they change, as they would for a fresh open: a user who may no
// longer write the log gets the failure and its reason, and the lines once the log is
// writable again.
TEST_F(HeldLog, APermissionChangeIsSeenByTheNextLine) {
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    const int status = qdtest::RunUnprivileged([&] {
        EXPECT_TRUE(Line("one"));
        EXPECT_TRUE(Held());
        EXPECT_EQ(chmod(log().c_str(), 0), 0);
        errno = 0;
        EXPECT_FALSE(Line("refused"));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EACCES));
        EXPECT_EQ(chmod(log().c_str(), 0644), 0);
        EXPECT_TRUE(Line("two"));
        EXPECT_TRUE(Held());
        return Outcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(log()), "one\ntwo\n");
}

// ---- A client closing descriptors it does not own --------------------------------------------

// What the client puts at the numbers our descriptors had.
enum class Taker { kNothing, kFile, kPipeWithData, kEventCounter, kSocketWithData };

struct Taking {
    const char* what;
    bool closeLog, closeWatch;  // which of ours the client closes
    Taker atLog, atWatch;       // and what it opens at their numbers
};

const Taking kTakings[] = {
    {"close-all, nothing reopened", true, true, Taker::kNothing, Taker::kNothing},
    {"close-all, files at both numbers", true, true, Taker::kFile, Taker::kFile},
    {"close-all, a file and a pipe with data", true, true, Taker::kFile, Taker::kPipeWithData},
    {"close-all, a file and an event counter", true, true, Taker::kFile, Taker::kEventCounter},
    {"close-all, a file and a socket with data", true, true, Taker::kFile, Taker::kSocketWithData},
    {"only the log closed, a file at its number", true, false, Taker::kFile, Taker::kNothing},
    {"only the watch closed, a pipe with data at its number", false, true, Taker::kNothing,
     Taker::kPipeWithData},
    {"only the watch closed, an event counter at its number", false, true, Taker::kNothing,
     Taker::kEventCounter},
};

// Puts a client object of that kind at number fd; returns a check that it is untouched.
struct Placed {
    int fd = -1;
    int peer = -1;  // the other end of a pipe or socket
    std::string file;
};

Placed Place(Taker taker, int fd, const std::string& dir, int n) {
    Placed p;
    int made = -1;
    int pair[2] = {-1, -1};
    switch (taker) {
        case Taker::kNothing: return p;
        case Taker::kFile:
            p.file = dir + "/client." + std::to_string(n);
            WriteFile(p.file, "client's own\n");
            made = open(p.file.c_str(), O_WRONLY | O_APPEND);
            break;
        case Taker::kPipeWithData:
            if (pipe(pair) != 0) return p;
            (void)!write(pair[1], "client's data", 13);
            made = pair[0];
            p.peer = pair[1];
            break;
        case Taker::kEventCounter: made = eventfd(7, EFD_NONBLOCK); break;
        case Taker::kSocketWithData:
            if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return p;
            (void)!write(pair[1], "client's datagram", 17);
            made = pair[0];
            p.peer = pair[1];
            break;
    }
    if (made >= 0 && made != fd) {
        dup2(made, fd);
        close(made);
    }
    p.fd = fd;
    return p;
}

// Whatever the client placed still holds exactly what it put there.
void ExpectUntouched(Taker taker, const Placed& p) {
    char buf[64];
    switch (taker) {
        case Taker::kNothing: break;
        case Taker::kFile: EXPECT_EQ(ReadFile(p.file), "client's own\n"); break;
        case Taker::kPipeWithData: EXPECT_EQ(read(p.fd, buf, sizeof buf), 13); break;
        case Taker::kEventCounter: {
            eventfd_t value = 0;
            EXPECT_EQ(eventfd_read(p.fd, &value), 0);
            EXPECT_EQ(value, 7u);
            break;
        }
        case Taker::kSocketWithData: EXPECT_EQ(read(p.fd, buf, sizeof buf), 17); break;
    }
}

TEST_F(HeldLog, AClientsCloseAllLoopAndItsOwnFilesAreNeverTouched) {
    int n = 0;
    for (const Taking& t : kTakings) {
        SCOPED_TRACE(t.what);
        ++n;
        unlink(log().c_str());
        const int status = qdtest::RunInChild([&] {
            EXPECT_TRUE(Line("one"));
            const int logFd = DescriptorOf(log());
            const int watchFd = NotifierDescriptor();
            EXPECT_GE(logFd, 3);
            EXPECT_GE(watchFd, 3);
            if (t.closeLog) close(logFd);
            if (t.closeWatch) close(watchFd);
            const Placed atLog = Place(t.atLog, logFd, Dir(), 2 * n);
            const Placed atWatch = Place(t.atWatch, watchFd, Dir(), 2 * n + 1);
            EXPECT_TRUE(Line("two"));
            EXPECT_TRUE(Line("three"));
            ExpectUntouched(t.atLog, atLog);
            ExpectUntouched(t.atWatch, atWatch);
            EXPECT_EQ(ReadFile(log()), "one\ntwo\nthree\n");
            EXPECT_TRUE(Held());
            return Outcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    }
}

// A daemon's close-all loop over every descriptor, then its own files opened the usual way, at
// the lowest free numbers, until they cover the numbers ours had.
TEST_F(HeldLog, FilesOpenedAfterACloseAllLoopKeepTheirContents) {
    const std::string own = Path("own.dat");
    WriteFile(own, "");
    const int status = qdtest::RunInChild([&] {
        EXPECT_TRUE(Line("one"));
        const int highest = std::max(DescriptorOf(log()), NotifierDescriptor());
        for (int fd = 3; fd <= highest + 16; ++fd) close(fd);
        for (int fd = 3; fd <= highest; ++fd)
            if (open(own.c_str(), O_WRONLY | O_APPEND) < 0) return 2;
        EXPECT_TRUE(Line("two"));
        EXPECT_EQ(ReadFile(own), "");
        EXPECT_EQ(ReadFile(log()), "one\ntwo\n");
        return Outcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
}

// ---- Fork and exec ---------------------------------------------------------------------------

// The child closes its copies at once and makes its own watch when it logs: it does not take
// the events waiting in the parent's queue, so the parent still sees the rotation that happened
// before the fork.
TEST_F(HeldLog, AForkedChildWritesThroughItsOwnState) {
    ASSERT_TRUE(Line("parent one"));
    ASSERT_TRUE(Held());
    const int parentLog = DescriptorOf(log());
    ASSERT_EQ(Sh(Dir(), "mv QDDIAGNOSTIC.TXT log.1"), 0);
    const int status = qdtest::RunInChild([&] {
        EXPECT_EQ(OpenFiles().count(parentLog), 0u) << "the parent's log descriptor";
        EXPECT_EQ(NotifierDescriptor(), -1) << "the parent's watch";
        EXPECT_TRUE(Line("child"));
        EXPECT_TRUE(Held());
        return Outcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    ASSERT_TRUE(Line("parent two"));
    EXPECT_EQ(ReadFile(Path("log.1")), "parent one\n");
    EXPECT_EQ(ReadFile(log()), "child\nparent two\n");
}

// Lists each open descriptor of the process and what it is open on, so that a test can see
// what a started program inherited.
QD_ROLE(print_open_files) {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return 1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        std::printf("%s %s\n", e->d_name, target);
    }
    closedir(d);
    return 0;
}

// A program started from the process (posix_spawn, as system() does, runs no fork handlers)
// holds none of our descriptors.
TEST_F(HeldLog, AProgramStartedByExecHoldsNothingOfOurs) {
    ASSERT_TRUE(Line("one"));
    ASSERT_TRUE(Held());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char self[] = "/proc/self/exe";
    char flag[] = "--qd-role";
    char role[] = "print_open_files";
    char* argv[] = {self, flag, role, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string listing;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        listing.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_NE(listing.find("1 pipe:"), std::string::npos) << listing;  // it did list its files
    EXPECT_EQ(listing.find(log()), std::string::npos) << listing;
    EXPECT_EQ(listing.find(kNotifier), std::string::npos) << listing;
}

// ---- Where the watch cannot follow every change: opened per line -------------------------------

int NetworkFileSystem(int fd, struct statfs* out) {
    const int rc = posix::RealSystemCalls().fstatfs(fd, out);
    if (rc == 0) out->f_type = 0x6969;  // NFS
    return rc;
}

struct NoWatch {
    const char* what;
    void (*arrange)();
};

const NoWatch kNoWatches[] = {
    {"a network file system", [] { posix::SystemCallTable().fstatfs = &NetworkFileSystem; }},
    {"no inotify in the kernel",
     [] {
         posix::ArmSystemCallFault({posix::SysCall::kInotifyInit1, 1, ENOSYS, 0});
     }},
    {"no inotify instance left for this user",
     [] {
         posix::ArmSystemCallFault({posix::SysCall::kInotifyInit1, 1, EMFILE, 0});
     }},
    {"no watch left for this user",
     [] {
         posix::ArmSystemCallFault({posix::SysCall::kInotifyAddWatch, 1, ENOSPC, 0});
     }},
};

TEST_F(HeldLog, WithoutAWatchTheLogIsOpenedPerLineAndStillFollowsItsName) {
    for (const NoWatch& c : kNoWatches) {
        SCOPED_TRACE(c.what);
        Sh(Dir(), "rm -f QDDIAGNOSTIC.TXT log.1");
        const int status = qdtest::RunInChild([&] {
            c.arrange();
            EXPECT_TRUE(Line("one"));
            EXPECT_FALSE(Held());
            EXPECT_EQ(DescriptorOf(log()), -1) << "nothing is kept open";
            EXPECT_EQ(NotifierDescriptor(), -1);
            EXPECT_EQ(Sh(Dir(), "mv QDDIAGNOSTIC.TXT log.1"), 0);
            EXPECT_TRUE(Line("two"));
            EXPECT_EQ(ReadFile(Path("log.1")), "one\n");
            EXPECT_EQ(ReadFile(log()), "two\n");
            return Outcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    }
}

// A relative path would name another file after every chdir(): it is opened per line.
TEST_F(HeldLog, ARelativePathIsOpenedPerLine) {
    const int status = qdtest::RunInChild([&] {
        EXPECT_EQ(chdir(Dir().c_str()), 0);
        EXPECT_TRUE(LogFileAppend("QDDIAGNOSTIC.TXT", "one\n", 4));
        EXPECT_FALSE(posix::LogIsHeld("QDDIAGNOSTIC.TXT"));
        EXPECT_EQ(DescriptorOf(log()), -1);
        return Outcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(log()), "one\n");
}

}  // namespace
}  // namespace platform
}  // namespace qd
