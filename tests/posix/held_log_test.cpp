// The log held open between lines (posix/log/held_log.h) keeps every promise that opening it per
// line gives, tested with the real acts on real files: other processes removing, renaming,
// replacing and truncating the log or renaming a folder above it; a client closing, reusing and
// dup2-ing over the library's descriptor, at a low and a high descriptor limit; fork and exec; a
// kernel whose filter refuses statx; and the places where the log is opened per line. Whether the
// log is held is read where a person would look: /proc/self/fd.
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "kernel_refusals.h"
#include "platform/platform.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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

// ---- What a person would look at -------------------------------------------------------------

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

// The descriptors open on path, and the one of them, or -1.
int CountOpenOn(const std::string& path) {
    int n = 0;
    for (const auto& f : OpenFiles()) n += f.second == path ? 1 : 0;
    return n;
}
int DescriptorOf(const std::string& path) {
    for (const auto& f : OpenFiles())
        if (f.second == path) return f.first;
    return -1;
}
// Descriptors of files under folder that no longer have a name: a removed log the library
// still holds. Only the test's own folder counts: the test runner may hand down descriptors of
// its own files, which it removes when it likes.
int NamelessFiles(const std::string& folder) {
    int n = 0;
    for (const auto& f : OpenFiles()) {
        const std::string& t = f.second;
        n += t.compare(0, folder.size(), folder) == 0 && t.size() > 10 &&
                     t.compare(t.size() - 10, 10, " (deleted)") == 0
                 ? 1
                 : 0;
    }
    return n;
}

// Runs a shell command in dir as another process would: the real act on the real files.
int Sh(const std::string& dir, const std::string& command) {
    return qdtest::RunCommand({"/bin/sh", "-c", "cd '" + dir + "' && " + command});
}

// ---- Lines -----------------------------------------------------------------------------------

// A line as the library writes it, of the given second of one day: the held log looks the
// name up again when a line's time field shows another second than the last look.
std::string LineAt(int second, const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "02/09/10 %02d:%02d:%02d ", second / 3600 % 24,
                  second / 60 % 60, second % 60);
    return stamp + text + "\n";
}

// The texts of a file's lines, without the time fields, one per line.
std::string Texts(const std::string& path) {
    std::string out;
    for (const std::string& line : qdtest::Lines(ReadFile(path))) {
        const bool stamped = line.size() > 18 && line[2] == '/' && line[11] == ':';
        out += (stamped ? line.substr(18) : line) + "\n";
    }
    return out;
}

class HeldLog : public qdtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir(Path("app").c_str(), 0755), 0);
    }
    void TearDown() override {
        posix::RestoreSystemCalls();
        TempDirTest::TearDown();
    }
    std::string log() const { return Path("app/QDDIAGNOSTIC.TXT"); }
    bool Put(int second, const std::string& text) { return PutBytes(second, LineAt(second, text)); }
    // Bytes as they are, handed in as a line of that second.
    bool PutBytes(int second, const std::string& bytes) {
        return LogFileAppend(log().c_str(), bytes.data(), bytes.size(), second);
    }
};

// ---- The acts of other processes: where the next lines go ------------------------------------

struct Act {
    const char* what;
    const char* command;  // run in the test's folder, right after the line "one"
    const char* log;      // the log's texts after "two" (same second) and "three" (the next)
    const char* moved;    // a file the act moved the log to, or null
    const char* movedTexts;
};

const Act kActs[] = {
    {"rm", "rm app/QDDIAGNOSTIC.TXT", "two\nthree\n", nullptr, nullptr},
    {"mv of the log", "mv app/QDDIAGNOSTIC.TXT app/log.1", "three\n", "app/log.1", "one\ntwo\n"},
    {"mv of the folder above it", "mv app app.old && mkdir app", "three\n",
     "app.old/QDDIAGNOSTIC.TXT", "one\ntwo\n"},
    {"mv away and a new empty log", "mv app/QDDIAGNOSTIC.TXT app/log.1 && : > app/QDDIAGNOSTIC.TXT",
     "three\n", "app/log.1", "one\ntwo\n"},
    {"atomic replace", "printf 'new\\n' > app/tmp && mv app/tmp app/QDDIAGNOSTIC.TXT",
     "new\ntwo\nthree\n", nullptr, nullptr},
    {"copytruncate", "cp app/QDDIAGNOSTIC.TXT app/log.1 && truncate -s 0 app/QDDIAGNOSTIC.TXT",
     "two\nthree\n", "app/log.1", "one\n"},
    {"rm and a new log by another process",
     "rm app/QDDIAGNOSTIC.TXT && printf 'other\\n' > app/QDDIAGNOSTIC.TXT", "other\ntwo\nthree\n",
     nullptr, nullptr},
    {"emptied by another process's start", "printf 'header\\n' > app/QDDIAGNOSTIC.TXT",
     "header\ntwo\nthree\n", nullptr, nullptr},
    {"a hard link moved over it",
     "printf 'linked\\n' > app/other && ln -f app/other app/QDDIAGNOSTIC.TXT",
     "linked\ntwo\nthree\n", nullptr, nullptr},
};

// A removed or replaced log is left at once; a renamed one, or one in a renamed folder, keeps
// the lines of the same second and lets the next second's go to the name: none is lost, none
// lands in a file the name no longer leads to a second later, and nothing stays held.
TEST_F(HeldLog, EachActOfAnotherProcessSendsTheNextLinesWhereTheNameLeads) {
    int second = 0;
    for (const Act& act : kActs) {
        SCOPED_TRACE(act.what);
        ASSERT_EQ(Sh(Dir(), "rm -rf app app.old && mkdir app"), 0);
        second += 2;
        ASSERT_TRUE(Put(second, "one"));
        EXPECT_EQ(CountOpenOn(log()), 1) << "the log is held between lines";
        EXPECT_EQ(Texts(log()), "one\n") << "a line is in the file when the call returns";
        ASSERT_EQ(Sh(Dir(), act.command), 0);
        ASSERT_TRUE(Put(second, "two"));
        ASSERT_TRUE(Put(second + 1, "three"));
        EXPECT_EQ(Texts(log()), act.log);
        if (act.moved != nullptr) {
            EXPECT_EQ(Texts(Path(act.moved)), act.movedTexts);
            EXPECT_EQ(CountOpenOn(Path(act.moved)), 0) << "the moved log is let go";
        }
        EXPECT_EQ(CountOpenOn(log()), 1);
        EXPECT_EQ(NamelessFiles(Dir()), 0) << "a removed log is let go";
    }
}

// The second a line is handed in with decides when the name is looked up again, never what its
// bytes say: lines without a time field, or with the field of another second, go whole to the
// moved log while they come with the second of the last look, and to the name from the next.
TEST_F(HeldLog, TheSecondHandedInDecidesNotTheLinesBytes) {
    const struct Row {
        const char* what;
        std::string two, three;
    } rows[] = {
        {"no time field", "two\n", "three\n"},
        {"the field of another second", LineAt(40, "two"), LineAt(40, "three")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(Sh(Dir(), "rm -rf app && mkdir app"), 0);
        ASSERT_TRUE(PutBytes(5, "one\n"));
        ASSERT_EQ(Sh(Dir(), "mv app/QDDIAGNOSTIC.TXT app/log.1"), 0);
        ASSERT_TRUE(PutBytes(5, r.two));
        EXPECT_EQ(Texts(Path("app/log.1")), "one\ntwo\n") << "the second of the last look";
        ASSERT_TRUE(PutBytes(6, r.three));
        EXPECT_EQ(Texts(log()), "three\n") << "the next second looks the name up";
        EXPECT_EQ(CountOpenOn(Path("app/log.1")), 0);
    }
}

// A log linked to the null device, to discard it, is held as a file is, checked by the same
// statx a line, and its name looked up once a second: once the link has made way for a file,
// the next second's lines go to the file, and the device is let go.
TEST_F(HeldLog, ALogLinkedToTheNullDeviceIsHeldUntilItsNameLeadsElsewhere) {
    ASSERT_EQ(symlink("/dev/null", log().c_str()), 0);
    const int before = CountOpenOn("/dev/null");
    ASSERT_TRUE(LogFileStart(log().c_str(), "header\n", 7));
    ASSERT_TRUE(Put(1, "one"));
    EXPECT_EQ(CountOpenOn("/dev/null"), before + 1) << "the device is held between lines";
    ASSERT_TRUE(Put(1, "two"));
    ASSERT_EQ(Sh(Dir(), "rm app/QDDIAGNOSTIC.TXT && printf 'file\\n' > app/QDDIAGNOSTIC.TXT"), 0);
    ASSERT_TRUE(Put(1, "three"));  // the second of the last look: still the held device
    ASSERT_TRUE(Put(2, "four"));
    EXPECT_EQ(Texts(log()), "file\nfour\n");
    EXPECT_EQ(CountOpenOn("/dev/null"), before);
    EXPECT_EQ(CountOpenOn(log()), 1);
}

// A message that carries its call stack is one write of several lines: its second is the one
// of the message line, at the start of the write, and its frame lines go with it into the same
// file, whole.
TEST_F(HeldLog, AMessageWithItsFrameLinesGoesWholeWhereItsSecondSends) {
    const std::string frames =
        "    #0 0x0000000000001139 client+0x1139 Leaf a.c:3\n"
        "    #1 0x0000000000001150 client+0x1150";
    ASSERT_TRUE(Put(2, "one"));
    ASSERT_EQ(Sh(Dir(), "mv app/QDDIAGNOSTIC.TXT app/log.1"), 0);
    ASSERT_TRUE(Put(2, "two\n" + frames));
    ASSERT_TRUE(Put(3, "three\n" + frames));
    EXPECT_EQ(Texts(Path("app/log.1")), "one\ntwo\n" + frames + "\n");
    EXPECT_EQ(Texts(log()), "three\n" + frames + "\n");
}

// Permissions count again after they change, as they would for a fresh open: a user who may no
// longer write the log gets the failure and its reason at the next line, and the lines once the
// log is writable again.
TEST_F(HeldLog, APermissionChangeIsSeenByTheNextLine) {
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Path("app").c_str(), 0777), 0);
    const int status = qdtest::RunUnprivileged([&] {
        EXPECT_TRUE(Put(1, "one"));
        EXPECT_EQ(chmod(log().c_str(), 0), 0);
        errno = 0;
        EXPECT_FALSE(Put(1, "refused"));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EACCES));
        EXPECT_EQ(chmod(log().c_str(), 0644), 0);
        EXPECT_TRUE(Put(1, "two"));
        EXPECT_EQ(CountOpenOn(log()), 1);
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(Texts(log()), "one\ntwo\n");
}

// ---- A client's own descriptors on the library's number ----------------------------------------

// What the client puts at the number the library's descriptor had.
enum class Taker {
    kNothing,             // it closed it
    kFile,                // a file of its own
    kLogReadOnly,         // its own read-only descriptor of the log itself
    kPipeWithData,        // a pipe holding data
    kSocketWithData,      // a datagram socket holding a datagram
    kEventCounter,        // an eventfd holding 7
    kBlockingNotifier,    // a blocking inotify instance with an event waiting
    kNonBlockingNotifier  // a non-blocking one with an event waiting
};

struct Taking {
    const char* what;
    Taker taker;
};

const Taking kTakings[] = {
    {"closed", Taker::kNothing},
    {"a file of the client's", Taker::kFile},
    {"the client's read-only descriptor of the log", Taker::kLogReadOnly},
    {"a pipe with data", Taker::kPipeWithData},
    {"a socket with a datagram", Taker::kSocketWithData},
    {"an event counter", Taker::kEventCounter},
    {"a blocking inotify with an event waiting", Taker::kBlockingNotifier},
    {"a non-blocking inotify with an event waiting", Taker::kNonBlockingNotifier},
};

// A client object at number fd, put there with dup2 over whatever was there.
struct Placed {
    int fd = -1;
    int peer = -1;  // the other end of a pipe or socket
    std::string file;
};

int Notifier(bool blocking, const std::string& watched) {
    const int fd = inotify_init1(blocking ? 0 : IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, watched.c_str(), IN_CREATE) < 0) return -1;
    unlink((watched + "/created").c_str());
    WriteFile(watched + "/created", "");
    return fd;
}

Placed Place(Taker taker, int fd, const std::string& dir, const std::string& log) {
    Placed p;
    int made = -1;
    int pair[2] = {-1, -1};
    switch (taker) {
        case Taker::kNothing: close(fd); return p;
        case Taker::kFile:
            p.file = dir + "/client.dat";
            WriteFile(p.file, "client's own\n");
            made = open(p.file.c_str(), O_WRONLY | O_APPEND);
            break;
        case Taker::kLogReadOnly: made = open(log.c_str(), O_RDONLY); break;
        case Taker::kPipeWithData:
            if (pipe(pair) != 0) return p;
            (void)!write(pair[1], "client's data", 13);
            made = pair[0];
            p.peer = pair[1];
            break;
        case Taker::kSocketWithData:
            if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return p;
            (void)!write(pair[1], "client's datagram", 17);
            made = pair[0];
            p.peer = pair[1];
            break;
        case Taker::kEventCounter: made = eventfd(7, EFD_NONBLOCK); break;
        case Taker::kBlockingNotifier:
        case Taker::kNonBlockingNotifier:
            mkdir((dir + "/watched").c_str(), 0755);
            made = Notifier(taker == Taker::kBlockingNotifier, dir + "/watched");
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
    char buf[256];
    struct pollfd ready = {p.fd, POLLIN, 0};
    switch (taker) {
        case Taker::kNothing: break;
        case Taker::kFile: EXPECT_EQ(ReadFile(p.file), "client's own\n"); break;
        case Taker::kLogReadOnly: EXPECT_NE(fcntl(p.fd, F_GETFD), -1); break;
        case Taker::kPipeWithData: EXPECT_EQ(read(p.fd, buf, sizeof buf), 13); break;
        case Taker::kSocketWithData: EXPECT_EQ(read(p.fd, buf, sizeof buf), 17); break;
        case Taker::kEventCounter: {
            eventfd_t value = 0;
            EXPECT_EQ(eventfd_read(p.fd, &value), 0);
            EXPECT_EQ(value, 7u);
            break;
        }
        case Taker::kBlockingNotifier:
        case Taker::kNonBlockingNotifier: {
            ASSERT_EQ(poll(&ready, 1, 2000), 1) << "the client's event was taken";
            const ssize_t n = read(p.fd, buf, sizeof buf);
            ASSERT_GE(n, static_cast<ssize_t>(sizeof(struct inotify_event)));
            EXPECT_STREQ(reinterpret_cast<struct inotify_event*>(buf)->name, "created");
            break;
        }
    }
}

void SetDescriptorLimit(rlim_t limit) {
    struct rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = limit;
    if (r.rlim_max < limit) r.rlim_max = limit;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &r), 0);
}

// The library's number taken by each kind of client object: the next lines go to the log, none
// into the client's object, none waits on it, nothing of it is read or taken, at a limit that
// lets the descriptor move to 512 and at one that keeps it low. The client has no standard
// input either: the log never stays at descriptor 0.
TEST_F(HeldLog, AClientsObjectOnTheLibrarysNumberIsNeverWrittenReadOrWaitedFor) {
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{256}}) {
        for (const Taking& t : kTakings) {
            SCOPED_TRACE(std::string(t.what) + ", limit " + std::to_string(limit));
            unlink(log().c_str());
            const int status = qdtest::RunInChild([&] {
                alarm(20);  // a line that waits on the client's object ends the child
                SetDescriptorLimit(limit);
                close(STDIN_FILENO);
                EXPECT_TRUE(Put(1, "one"));
                const int ours = DescriptorOf(log());
                if (limit > 512) {
                    EXPECT_GE(ours, 512);
                } else {
                    EXPECT_TRUE(ours >= 3 && ours < 256) << ours;
                }
                const Placed placed = Place(t.taker, ours, Dir(), log());
                EXPECT_TRUE(Put(1, "two"));
                EXPECT_TRUE(Put(2, "three"));
                ExpectUntouched(t.taker, placed);
                EXPECT_EQ(Texts(log()), "one\ntwo\nthree\n");
                EXPECT_GE(DescriptorOf(log()), 0) << "the log is held again";
                return qdtest::ChildOutcome();
            });
            EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
        }
    }
}

// At a limit of three descriptors, with one of the standard ones closed, the log can only be
// opened at that number, where the client's own reads and writes of it go: it is never held
// there, each line opens and closes it, and what the client writes to that number never lands
// in the log.
TEST_F(HeldLog, TheLogIsNeverHeldAtAStandardDescriptor) {
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        unlink(log().c_str());
        // The child makes system calls only: with three descriptors there is no room for a
        // stream, nor for the sanitizers' own look at memory. The log is read afterwards.
        const int status = qdtest::RunInChild([&] {
            alarm(20);
            SetDescriptorLimit(3);
            close(closed);
            if (!Put(1, "one")) return 2;
            (void)!write(closed, "client's own\n", 13);
            if (!Put(1, "two")) return 3;
            (void)!write(closed, "client's own\n", 13);
            return fcntl(closed, F_GETFD) == -1 ? 0 : 4;  // left free between lines
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
        EXPECT_EQ(Texts(log()), "one\ntwo\n");
    }
}

// A daemon's close-all loop over every descriptor, then its own files opened the usual way, at
// the lowest free numbers, until they cover the number the library had.
TEST_F(HeldLog, FilesOpenedAfterACloseAllLoopKeepTheirContents) {
    const std::string own = Path("own.dat");
    WriteFile(own, "");
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{256}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        unlink(log().c_str());
        const int status = qdtest::RunInChild([&] {
            SetDescriptorLimit(limit);
            EXPECT_TRUE(Put(1, "one"));
            const int ours = DescriptorOf(log());
            for (int fd = 3; fd < static_cast<int>(limit); ++fd) close(fd);
            for (int fd = 3; fd <= ours; ++fd)
                if (open(own.c_str(), O_WRONLY | O_APPEND) < 0) return 2;
            EXPECT_TRUE(Put(1, "two"));
            EXPECT_TRUE(Put(2, "three"));
            EXPECT_EQ(ReadFile(own), "");
            EXPECT_EQ(Texts(log()), "one\ntwo\nthree\n");
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    }
}

// ---- Fork and exec ---------------------------------------------------------------------------

// The child lets its copy go at once and opens the log when it logs.
TEST_F(HeldLog, AForkedChildOpensItsOwn) {
    ASSERT_TRUE(Put(1, "parent one"));
    const int parentLog = DescriptorOf(log());
    ASSERT_GE(parentLog, 0);
    ASSERT_EQ(Sh(Dir(), "mv app/QDDIAGNOSTIC.TXT app/log.1"), 0);
    const int status = qdtest::RunInChild([&] {
        EXPECT_EQ(OpenFiles().count(parentLog), 0u) << "the parent's log descriptor";
        EXPECT_TRUE(Put(1, "child"));
        EXPECT_EQ(CountOpenOn(log()), 1);
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    ASSERT_TRUE(Put(2, "parent two"));
    EXPECT_EQ(Texts(Path("app/log.1")), "parent one\n");
    EXPECT_EQ(Texts(log()), "child\nparent two\n");
}

// Lists each open descriptor of the process and what it is open on, so that a test can see
// what a started program inherited.
QD_ROLE(print_open_files) {
    for (const auto& f : OpenFiles()) std::printf("%d %s\n", f.first, f.second.c_str());
    return 0;
}

// A program started from the process (posix_spawn, as system() does, runs no fork handlers)
// holds nothing of ours.
TEST_F(HeldLog, AProgramStartedByExecHoldsNothingOfOurs) {
    ASSERT_TRUE(Put(1, "one"));
    ASSERT_EQ(CountOpenOn(log()), 1);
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
}

// ---- A kernel that refuses statx ---------------------------------------------------------------

// Installs a seccomp filter, written as a filter older than statx would be: statx fails with
// EPERM, every other call is allowed. False where this machine's architecture is not known
// here.
bool RefuseStatx() { return qdtest::RefuseSystemCall(__NR_statx, EPERM); }

// The profile and the log of a process whose kernel refuses statx: the log starts (no 742), its
// lines are written (no 1258) through the held descriptor, checked with fstatat, which still
// sees the log removed and renamed; the profile is read and written.
TEST_F(HeldLog, WhereStatxIsRefusedTheLogIsHeldAndCheckedWithFstatat) {
    const std::string ini = Path("app/QDDIAGNOSTIC.INI");
    const int status = qdtest::RunInChild([&] {
        if (!RefuseStatx()) return 77;
        struct statx sx;
        EXPECT_EQ(statx(AT_FDCWD, "/", 0, STATX_INO, &sx), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_TRUE(LogFileStart(log().c_str(), "header\n", 7));
        EXPECT_TRUE(Put(1, "one"));
        EXPECT_EQ(CountOpenOn(log()), 1);
        EXPECT_EQ(Sh(Dir(), "rm app/QDDIAGNOSTIC.TXT"), 0);
        EXPECT_TRUE(Put(1, "two"));
        EXPECT_EQ(Sh(Dir(), "mv app/QDDIAGNOSTIC.TXT app/log.1"), 0);
        EXPECT_TRUE(Put(1, "three"));
        EXPECT_TRUE(Put(2, "four"));
        EXPECT_TRUE(ProfileWriteString("S", "k", "5", ini.c_str()));
        EXPECT_EQ(ProfileGetInt("S", "k", 0, ini.c_str()), 5);
        return qdtest::ChildOutcome();
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter for this architecture";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Texts(Path("app/log.1")), "two\nthree\n");
    EXPECT_EQ(Texts(log()), "four\n");
}

// ---- Where the checks could miss a change: opened per line -------------------------------------

int NetworkFileSystem(int fd, struct statfs* out) {
    const int rc = posix::RealSystemCalls().fstatfs(fd, out);
    if (rc == 0) out->f_type = 0x6969;  // NFS
    return rc;
}
int RefusedStatx(int, const char*, int, unsigned, struct statx*) {
    errno = EPERM;
    return -1;
}
int RefusedFstatat(int, const char*, struct stat*, int) {
    errno = EPERM;
    return -1;
}
int MissingStatx(int, const char*, int, unsigned, struct statx*) {
    errno = ENOSYS;
    return -1;
}
int StatxWithoutNullPath(int dir, const char* path, int flags, unsigned mask, struct statx* out) {
    if (path == nullptr) {  // as kernels before 6.11 answer
        errno = EFAULT;
        return -1;
    }
    return posix::RealSystemCalls().statx(dir, path, flags, mask, out);
}

struct PerLine {
    const char* what;
    void (*arrange)();
    bool held;  // whether the log is still held (checked another way)
};

const PerLine kPerLines[] = {
    {"a network file system", [] { posix::SystemCallTable().fstatfs = &NetworkFileSystem; }, false},
    {"neither statx nor fstatat allowed",
     [] {
         posix::SystemCallTable().statx = &RefusedStatx;
         posix::SystemCallTable().fstatat = &RefusedFstatat;
     },
     false},
    {"no statx in the kernel", [] { posix::SystemCallTable().statx = &MissingStatx; }, true},
    {"a statx without a null path", [] { posix::SystemCallTable().statx = &StatxWithoutNullPath; },
     true},
};

// Wherever the log is opened per line, it still starts, takes every line and follows its name
// at once; where statx is only missing, it is held and checked with fstatat, and where the
// kernel is too old for a null path, with statx of an empty one.
TEST_F(HeldLog, WhereTheChecksCannotFollowItTheLogIsOpenedPerLine) {
    for (const PerLine& c : kPerLines) {
        SCOPED_TRACE(c.what);
        Sh(Dir(), "rm -f app/QDDIAGNOSTIC.TXT app/log.1");
        const int status = qdtest::RunInChild([&] {
            c.arrange();
            EXPECT_TRUE(LogFileStart(log().c_str(), "", 0));
            EXPECT_TRUE(Put(1, "one"));
            EXPECT_EQ(CountOpenOn(log()), c.held ? 1 : 0);
            EXPECT_EQ(Sh(Dir(), "mv app/QDDIAGNOSTIC.TXT app/log.1"), 0);
            EXPECT_TRUE(Put(c.held ? 2 : 1, "two"));
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
        EXPECT_EQ(Texts(Path("app/log.1")), "one\n");
        EXPECT_EQ(Texts(log()), "two\n");
    }
}

// A relative path would name another file after every chdir(): it is opened per line.
TEST_F(HeldLog, ARelativePathIsOpenedPerLine) {
    const int status = qdtest::RunInChild([&] {
        EXPECT_EQ(chdir(Path("app").c_str()), 0);
        const std::string line = LineAt(1, "one");
        EXPECT_TRUE(LogFileAppend("QDDIAGNOSTIC.TXT", line.data(), line.size(), 1));
        EXPECT_EQ(CountOpenOn(log()), 0);
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(Texts(log()), "one\n");
}

}  // namespace
}  // namespace platform
}  // namespace qd
