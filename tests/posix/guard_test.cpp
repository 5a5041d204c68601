// The cross-process log guard, with real processes: exclusion per log folder, one lock object
// per user whatever the number of folders, in a place no other user can create names in,
// recovery from a holder killed with SIGKILL, a bounded wait for a holder that is stopped, the
// object removed under a running process, racing creators sharing one object, a lock on the log
// itself where the object is not ours (planted by another user, spoilt), and logs in folders of
// other slots that never wait for a holder.
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "platform/posix/locks/cross_lock.h"
#include "platform/posix/locks/file_lock.h"
#include "platform/posix/locks/lock_object.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qd {
namespace platform {
namespace {

using qdtest::ForkedHolder;

// The object of a guard name for the effective user, as a process would find it now.
std::string ObjectPath(const std::string& name) {
    char path[posix::kLockObjectPathSize];
    return posix::LockObjectPath(name.c_str(), path, sizeof path) ? path : "";
}

unsigned SlotOfFolderOf(const std::string& file) {
    posix::LockKey key{};
    EXPECT_TRUE(posix::FolderKeyOf(file.c_str(), &key)) << file;
    return posix::LockSlotOf(key);
}

// A new folder in dir whose lock is not in the slot of the folder of log.
std::string FolderInAnotherSlot(const std::string& dir, const std::string& log) {
    for (int i = 0;; ++i) {
        const std::string folder = dir + "other" + std::to_string(i) + "/";
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (SlotOfFolderOf(folder + "x") != SlotOfFolderOf(log)) return folder;
    }
}

// The files of the object's folder whose names start with the object's name.
int FilesNamedLike(const std::string& objectPath) {
    const std::size_t slash = objectPath.rfind('/');
    const std::string folder = objectPath.substr(0, slash), prefix = objectPath.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return -1;
    int count = 0;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) ++count;
    closedir(d);
    return count;
}

class LogGuard : public qdtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        static std::atomic<int> counter{0};
        name_ = "QDTEST_LOCK_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        log_ = Path("QDDIAGNOSTIC.TXT");
        object_ = ObjectPath(name_);
        ASSERT_FALSE(object_.empty());
        char lockFile[posix::kLockObjectPathSize];
        if (posix::LockFilePath(name(), lockFile, sizeof lockFile)) lockFile_ = lockFile;
    }
    void TearDown() override {
        unlink(object_.c_str());
        if (!lockFile_.empty() && unlink(lockFile_.c_str()) != 0) rmdir(lockFile_.c_str());
        TempDirTest::TearDown();
    }
    // Leaves the lock file that stands in for an object that is not ours unusable too (a folder
    // at its name), as for a user without a folder of its own for one: the lock on the log
    // itself stands in then.
    void SpoilTheLockFile() {
        if (!lockFile_.empty()) {
            unlink(lockFile_.c_str());
            ASSERT_EQ(mkdir(lockFile_.c_str(), 0700), 0) << lockFile_;
        }
    }
    const char* name() const { return name_.c_str(); }
    const char* log() const { return log_.c_str(); }
    std::string object_;
    std::string lockFile_;  // where the user's lock file is; empty without a folder for it

private:
    std::string name_;
    std::string log_;
};

// A process that takes the guard of log, gives it back, and then says so.
bool TakesAndGives(const char* name, const char* log) {
    GuardHandle own = GuardOpen(name);
    if (own == nullptr || !GuardAcquire(own, log)) return false;
    GuardRelease(own);
    return true;
}

// While this process holds the guard of holderLog, another process taking the guard of
// otherLog must wait when it is the same log, and gets it once it is released.
void ExpectOtherProcess(const char* name, const char* holderLog, const char* otherLog, bool waits) {
    GuardHandle guard = GuardOpen(name);
    ASSERT_NE(guard, nullptr);
    ASSERT_TRUE(GuardAcquire(guard, holderLog));
    EXPECT_TRUE(GuardHeld(guard));
    ForkedHolder other([&] { return TakesAndGives(name, otherLog); });
    if (waits) {
        EXPECT_FALSE(other.WaitReady(300)) << "the other process took a guard that is held";
    } else {
        EXPECT_TRUE(other.WaitReady()) << "the other process waited for another log's guard";
    }
    GuardRelease(guard);
    EXPECT_FALSE(GuardHeld(guard));
    EXPECT_TRUE(other.WaitReady());
    GuardClose(guard);
}

void ExpectOtherProcessWaits(const char* name, const char* log) {
    ExpectOtherProcess(name, log, log, true);
}

TEST_F(LogGuard, SecondProcessWaitsForTheHolder) {
    ExpectOtherProcessWaits(name(), log());
    struct stat st;
    ASSERT_EQ(lstat(object_.c_str(), &st), 0) << object_;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_NE(access(log(), F_OK), 0) << "the object's lock does not touch the log";
}

// The object lies where no other user can create a name: root's own folder, or the user's
// runtime folder, or else shared memory (where the checks of the cases below apply).
TEST_F(LogGuard, TheObjectLiesWhereNoOtherUserCreatesNames) {
    const std::string folder = object_.substr(0, object_.rfind('/'));
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    if (folder == "/dev/shm") {
        EXPECT_EQ(object_, "/dev/shm/" + std::string(name()) + "." + std::to_string(geteuid()));
        return;
    }
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u) << folder;
    if (geteuid() == 0) {
        EXPECT_EQ(folder, "/run/qddebugapi");
    }
}

// Another name for the same folder is the same log: the path's folder is what counts.
TEST_F(LogGuard, TheFolderNamesTheLog) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    const std::string viaSub = Path("sub/../QDDIAGNOSTIC.TXT");
    ExpectOtherProcess(name(), log(), viaSub.c_str(), true);
}

TEST_F(LogGuard, AHolderOfTheLogOfAFolderInAnotherSlotIsNotWaitedFor) {
    const std::string otherLog = FolderInAnotherSlot(Dir(), log()) + "QDDIAGNOSTIC.TXT";
    ExpectOtherProcess(name(), log(), otherLog.c_str(), false);
}

// Logs in many folders: one object per user and purpose, whatever their number.
TEST_F(LogGuard, ObjectsStayOneWhateverTheNumberOfFolders) {
    GuardHandle guard = GuardOpen(name());
    for (int i = 0; i < 60; ++i) {
        const std::string folder = Path("f" + std::to_string(i));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        GuardHandle g = GuardOpen(name());
        ASSERT_TRUE(GuardAcquire(g, (folder + "/QDDIAGNOSTIC.TXT").c_str()));
        GuardRelease(g);
    }
    EXPECT_EQ(FilesNamedLike(object_), 1);
    GuardClose(guard);
}

TEST_F(LogGuard, HolderKilledWithSigkillDoesNotKeepIt) {
    ForkedHolder holder([&] {
        GuardHandle g = GuardOpen(name());
        return g != nullptr && GuardAcquire(g, log());
    });
    ASSERT_TRUE(holder.WaitReady());
    holder.Kill();
    // A fresh process repairs it once; from then on it excludes as before.
    const int status = qdtest::RunInChild([&] {
        alarm(30);
        return TakesAndGives(name(), log()) ? 0 : 1;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    ExpectOtherProcessWaits(name(), log());
}

// A holder that is alive but stopped (SIGSTOP, a debugger) is waited for a few seconds at
// most: the writer then goes on without the guard and says so once; it only tries the guard
// from then on, and holds it again as soon as it is free.
QD_ROLE(take_guard_and_mark) {
    // args: name, log, file to create while the guard is held
    alarm(60);
    GuardHandle g = GuardOpen(args[0].c_str());
    if (g == nullptr || !GuardAcquire(g, args[1].c_str())) return 1;
    qdtest::WriteFile(args[2], "");
    GuardRelease(g);
    return 0;
}

int Occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

// Standard error goes to a file while it exists.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path)
        : saved_(dup(STDERR_FILENO)),
          file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
        if (file_ >= 0) dup2(file_, STDERR_FILENO);
    }
    ~StderrToFile() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        if (file_ >= 0) close(file_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int saved_;
    int file_;
};

TEST_F(LogGuard, AStoppedHolderIsWaitedForABoundedTime) {
    ForkedHolder holder([&] {
        GuardHandle g = GuardOpen(name());
        return g != nullptr && GuardAcquire(g, log());
    });
    ASSERT_TRUE(holder.WaitReady());
    holder.Stop();
    GuardHandle g = GuardOpen(name());
    const std::string said = Path("stderr");
    {
        StderrToFile capture(said);
        for (int line = 0; line < 3; ++line) {  // the first waits; the others only try
            ASSERT_TRUE(GuardAcquire(g, log()));
            EXPECT_FALSE(GuardHeld(g)) << "the take went on without the guard";
            GuardRelease(g);
        }
    }
    const std::string text = qdtest::ReadFile(said);
    // A holder that ended meanwhile gave the guard back (the kernel marks its robust mutex
    // abandoned), and the takes rightly held it without waiting: the case would prove nothing.
    const int ended = holder.Kill();
    ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL)
        << "the holder did not stay stopped until it was killed: wait status " << ended
        << (WIFSIGNALED(ended) ? ", signal " + std::to_string(WTERMSIG(ended)) : std::string());
    EXPECT_EQ(Occurrences(text, "going on without it"), 1) << text;
    EXPECT_NE(text.find(log()), std::string::npos) << text;
    // Free again: the next take holds it, and a new process waits for it.
    ASSERT_TRUE(GuardAcquire(g, log()));
    EXPECT_TRUE(GuardHeld(g));
    const std::string mark = Path("marked");
    qdtest::Child other(qdtest::ExePath(),
                        qdtest::RoleArgs("take_guard_and_mark", {name(), log(), mark}));
    usleep(300 * 1000);
    EXPECT_FALSE(qdtest::FileExists(mark)) << "the guard was not held again";
    GuardRelease(g);
    EXPECT_EQ(other.Wait(30000), 0);
    EXPECT_TRUE(qdtest::FileExists(mark));
}

// The object removed under a running process (the login manager removes a user's shared memory
// and runtime folder at the last logout): within a second the process finds the new object that
// a newer process made, and both exclude each other again, either way round.
QD_ROLE(hold_guard) {
    // args: name, log, file to create once held; holds until killed
    alarm(60);
    GuardHandle g = GuardOpen(args[0].c_str());
    if (g == nullptr || !GuardAcquire(g, args[1].c_str())) return 1;
    qdtest::WriteFile(args[2], "");
    for (;;) pause();
}

TEST_F(LogGuard, AnObjectRemovedUnderARunningProcessIsFoundAgain) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_TRUE(GuardAcquire(guard, log()));
    GuardRelease(guard);
    ASSERT_EQ(unlink(object_.c_str()), 0);

    const std::string held = Path("held");
    qdtest::Child newer(qdtest::ExePath(), qdtest::RoleArgs("hold_guard", {name(), log(), held}));
    for (int i = 0; i < 2000 && !qdtest::FileExists(held); ++i) usleep(10 * 1000);
    ASSERT_TRUE(qdtest::FileExists(held)) << "the newer process never held its guard";
    usleep(1100 * 1000);  // the running process looks at the name again after a second
    std::atomic<bool> got{false};
    std::thread taker([&] {
        got = GuardAcquire(guard, log());
        GuardRelease(guard);
    });
    usleep(300 * 1000);
    EXPECT_FALSE(got) << "the running process did not meet the newer one";
    newer.Kill();
    taker.join();
    EXPECT_TRUE(got);

    ASSERT_TRUE(GuardAcquire(guard, log()));
    const std::string marked = Path("marked");
    qdtest::Child newest(qdtest::ExePath(),
                         qdtest::RoleArgs("take_guard_and_mark", {name(), log(), marked}));
    usleep(300 * 1000);
    EXPECT_FALSE(qdtest::FileExists(marked)) << "a new process took the guard the old one holds";
    GuardRelease(guard);
    EXPECT_EQ(newest.Wait(30000), 0);
    EXPECT_TRUE(qdtest::FileExists(marked));
    GuardClose(guard);
}

// Processes counting in a file under the guard, with a deliberately slow read-modify-write:
// without exclusion a reader may even see the file just truncated.
void CountUnderGuard(const char* name, const char* log, const std::string& counter, int processes,
                     int rounds) {
    std::vector<std::unique_ptr<ForkedHolder>> counters;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    for (int i = 0; i < processes; ++i) {
        counters.emplace_back(new ForkedHolder([&] {
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1);  // all start together when the pipe closes
            GuardHandle g = GuardOpen(name);
            if (g == nullptr) return false;
            for (int r = 0; r < rounds; ++r) {
                if (!GuardAcquire(g, log)) return false;
                int value = std::atoi(qdtest::ReadFile(counter).c_str());
                usleep(100);
                qdtest::WriteFile(counter, std::to_string(value + 1));
                GuardRelease(g);
            }
            return true;
        }));
    }
    close(start[0]);
    close(start[1]);
    for (auto& c : counters) EXPECT_TRUE(c->WaitReady(60000));
}

// Racing creators must end up with one object: the counter loses nothing.
TEST_F(LogGuard, RacingCreatorsShareOneObject) {
    constexpr int kProcesses = 8, kRounds = 25, kAttempts = 4;
    const std::string counter = Path("counter");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unlink(object_.c_str());
        qdtest::WriteFile(counter, "0");
        CountUnderGuard(name(), log(), counter, kProcesses, kRounds);
        EXPECT_EQ(qdtest::ReadFile(counter), std::to_string(kProcesses * kRounds));
    }
    EXPECT_EQ(FilesNamedLike(object_), 1) << "no temporary creation object is left behind";
}

TEST_F(LogGuard, ForkedChildSharesTheParentsGuard) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_NE(guard, nullptr);
    ASSERT_TRUE(GuardAcquire(guard, log()));
    // Forked while this thread holds it: the child holds the turn as this thread did, but not
    // the other processes' lock, which stays the parent's.
    ForkedHolder child([&] {
        GuardRelease(guard);
        if (!GuardAcquire(guard, log())) return false;
        GuardRelease(guard);
        return true;
    });
    EXPECT_FALSE(child.WaitReady(300));
    GuardRelease(guard);
    EXPECT_TRUE(child.WaitReady());
    child.Kill();
    ExpectOtherProcessWaits(name(), log());  // the child gave back all it took
    GuardClose(guard);
}

// An object at the guard's name that is not ours is never used, and never means "no guard":
// the processes lock the slot of the user's lock file instead, or where that cannot be had the
// log file itself, and still exclude each other, whether the log exists yet or not.
TEST_F(LogGuard, AnObjectThatIsNotOursFallsBackToALockOnAFile) {
    struct Spoil {
        const char* what;
        void (*apply)(const std::string& path);
    };
    const Spoil spoils[] = {
        {"readable by others", [](const std::string& p) { chmod(p.c_str(), 0644); }},
        {"wrong size", [](const std::string& p) { (void)!truncate(p.c_str(), 4096); }},
        {"not a lock object",
         [](const std::string& p) {
             (void)!truncate(p.c_str(), 0);
             (void)!truncate(p.c_str(), sizeof(posix::LockObject));
         }},
        {"a FIFO",
         [](const std::string& p) { (void)(unlink(p.c_str()) + mkfifo(p.c_str(), 0600)); }},
    };
    for (const bool onTheLog : {false, true}) {
        SCOPED_TRACE(onTheLog ? "the lock on the log" : "the lock file");
        if (onTheLog) SpoilTheLockFile();
        for (const Spoil& spoil : spoils) {
            SCOPED_TRACE(spoil.what);
            unlink(object_.c_str());
            ASSERT_EQ(qdtest::RunInChild([&] { return TakesAndGives(name(), log()) ? 0 : 1; }), 0);
            spoil.apply(object_);
            unlink(log());
            // Fresh processes: a running one would take a second to notice.
            ASSERT_EQ(qdtest::RunInChild([&] {
                          ExpectOtherProcessWaits(name(), log());
                          ExpectOtherProcessWaits(name(), log());  // now with the log there
                          return ::testing::Test::HasFailure() ? 1 : 0;
                      }),
                      0);
        }
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("another user's object");
        unlink(object_.c_str());
        ASSERT_EQ(qdtest::RunInChild([&] { return TakesAndGives(name(), log()) ? 0 : 1; }), 0);
        ASSERT_EQ(chown(object_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(qdtest::RunInChild([&] {
                      ExpectOtherProcessWaits(name(), log());
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  }),
                  0);
    }
}

// Where objects lie in shared memory (a user without a runtime folder), another user can take
// the object's name before the owner's first use. The owner then never uses it, and still
// excludes its own processes, through a lock on the log.
TEST_F(LogGuard, AnObjectPlantedByAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const std::string planted = "/dev/shm/" + std::string(name()) + ".65534";
    if (qdtest::RunUnprivileged([&] { return ObjectPath(name()) == planted ? 0 : 1; }) != 0)
        GTEST_SKIP() << "uid 65534 has a runtime folder of its own here";
    // Root plants the name, as the other user, readable and writable by all.
    const int fd = open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    ASSERT_EQ(ftruncate(fd, sizeof(posix::LockObject)), 0);
    close(fd);
    ASSERT_EQ(chmod(Dir().c_str(), 01777), 0);
    const int status = qdtest::RunUnprivileged([&] {
        ExpectOtherProcessWaits(name(), log());
        const std::string counter = Path("counter");
        qdtest::WriteFile(counter, "0");
        CountUnderGuard(name(), log(), counter, 4, 25);
        EXPECT_EQ(qdtest::ReadFile(counter), "100");
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    struct stat st;
    ASSERT_EQ(stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the planted object is left as it is";
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    unlink(planted.c_str());
}

// Without an object, a log that is a link or a FIFO gives no lock on the log either: nothing
// is created where the link points, nothing blocks, and the writer that goes on finds the log
// unusable for itself.
TEST_F(LogGuard, ALockOnAPlantedLogIsNeverTaken) {
    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    ASSERT_EQ(qdtest::RunInChild([&] { return TakesAndGives(name(), log()) ? 0 : 1; }), 0);
    ASSERT_EQ(chmod(object_.c_str(), 0644), 0);  // the object is not ours from now on
    SpoilTheLockFile();
    const std::string target = Path("x/target");
    ASSERT_EQ(symlink(target.c_str(), log()), 0);
    int status = qdtest::RunInChild([&] {
        alarm(20);
        return TakesAndGives(name(), log()) ? 0 : 1;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    ASSERT_EQ(unlink(log()), 0);
    ASSERT_EQ(mkfifo(log(), 0666), 0);
    status = qdtest::RunInChild([&] {
        alarm(20);
        return TakesAndGives(name(), log()) ? 0 : 1;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
}

// The null device, which a log may be, is no file to lock either: behind the caller's link or
// at the log's name itself, a holder of the guard leaves it free for any other lock, and another
// process goes on without waiting.
TEST_F(LogGuard, TheNullDeviceAsTheLogIsNeverLocked) {
    ASSERT_EQ(qdtest::RunInChild([&] { return TakesAndGives(name(), log()) ? 0 : 1; }), 0);
    ASSERT_EQ(chmod(object_.c_str(), 0644), 0);  // the object is not ours from now on
    SpoilTheLockFile();
    for (bool atTheName : {false, true}) {
        SCOPED_TRACE(atTheName ? "a null device at the name" : "a link to /dev/null");
        unlink(log());
        const bool made = atTheName ? mknod(log(), S_IFCHR | 0666, makedev(1, 3)) == 0
                                    : symlink("/dev/null", log()) == 0;
        if (!made) continue;  // no CAP_MKNOD here
        const std::string device = atTheName ? log() : "/dev/null";
        ForkedHolder holder([&] {
            GuardHandle g = GuardOpen(name());
            return g != nullptr && GuardAcquire(g, log());
        });
        ASSERT_TRUE(holder.WaitReady());
        const int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;  // a device on a nodev mount: nothing can open it at all
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
        EXPECT_EQ(probe.l_type, F_UNLCK) << "a lock is held on " << device;
        close(fd);
        const int status = qdtest::RunInChild([&] {
            alarm(20);
            return TakesAndGives(name(), log()) ? 0 : 1;
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
        holder.Kill();
    }
}

// Without an object the lock on the log stands in, but another user who may only read the log
// can take a read lock on it for as long as they like: the guard then never waits for it (the
// writer goes on, and its lines are still whole, each in one write), does not count as held,
// so that no start moves or empties the log, and says so once.
TEST_F(LogGuard, AReadersLockOnTheLogNeverHoldsUpTheGuard) {
    ASSERT_EQ(qdtest::RunInChild([&] { return TakesAndGives(name(), log()) ? 0 : 1; }), 0);
    ASSERT_EQ(chmod(object_.c_str(), 0644), 0);  // the object is not ours from now on
    SpoilTheLockFile();
    qdtest::WriteFile(log(), "");
    ASSERT_EQ(chmod(log(), 0644), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    ForkedHolder reader([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        const int fd = open(log(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(reader.WaitReady());
    const std::string said = Path("stderr");
    const int status = qdtest::RunInChild([&] {
        alarm(20);
        GuardHandle g = GuardOpen(name());
        StderrToFile capture(said);
        for (int line = 0; line < 2; ++line) {
            if (g == nullptr || !GuardAcquire(g, log())) return 1;
            if (GuardHeld(g)) return 2;
            GuardRelease(g);
        }
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    const std::string text = qdtest::ReadFile(said);
    EXPECT_EQ(Occurrences(text, "another user holds a read lock on it"), 1) << text;
    EXPECT_NE(text.find(log()), std::string::npos) << text;
    reader.Kill();
    // Without the reader, writers wait for each other.
    ASSERT_EQ(qdtest::RunInChild([&] {
                  ExpectOtherProcessWaits(name(), log());
                  return ::testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
}

// Before a log path is known the guard keeps the threads of the process apart, and touches no
// object at all.
TEST_F(LogGuard, WithoutALogTheThreadsOfTheProcessStillTakeTurns) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_TRUE(GuardAcquire(guard, ""));
    std::atomic<bool> otherHasIt{false};
    std::thread other([&] {
        GuardAcquire(guard, "");
        otherHasIt = true;
        GuardRelease(guard);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherHasIt);
    GuardRelease(guard);
    other.join();
    EXPECT_TRUE(otherHasIt);
    EXPECT_NE(access(object_.c_str(), F_OK), 0);
}

TEST_F(LogGuard, BadNameOrNullGuard) {
    EXPECT_EQ(GuardOpen(nullptr), nullptr);
    EXPECT_EQ(GuardOpen(""), nullptr);
    EXPECT_EQ(GuardOpen("a/b"), nullptr);
    EXPECT_EQ(GuardOpen(std::string(300, 'n').c_str()), nullptr);
    EXPECT_TRUE(GuardAcquire(nullptr, log()));
    EXPECT_FALSE(GuardHeld(nullptr));
    GuardRelease(nullptr);
    GuardClose(nullptr);
}

}  // namespace
}  // namespace platform
}  // namespace qd
