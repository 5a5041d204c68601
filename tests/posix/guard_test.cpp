// The cross-process log guard, with real processes: exclusion per log folder, recovery from a
// holder killed with SIGKILL, racing creators sharing one object, a lock on the log itself where
// the object is not ours (planted by another user, malformed), and logs in other folders that
// never wait for a holder.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "platform/posix/folder_lock.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qd {
namespace platform {
namespace {

// The shared memory object of a guard name for the folder of logPath and this user.
std::string ObjectPath(const std::string& name, const std::string& logPath) {
    posix::LockKey key;
    char shmName[256];
    if (!posix::FolderKeyOf(logPath.c_str(), &key) ||
        !posix::LockObjectName(name.c_str(), key, shmName, sizeof shmName))
        return std::string();
    return std::string("/dev/shm") + shmName;
}

class LogGuard : public qdtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        static std::atomic<int> counter{0};
        name_ = "QDTEST_LOCK_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        log_ = Path("QDDIAGNOSTIC.TXT");
        shmPath_ = ObjectPath(name_, log_);
        ASSERT_FALSE(shmPath_.empty());
    }
    void TearDown() override {
        unlink(shmPath_.c_str());
        TempDirTest::TearDown();
    }
    const char* name() const { return name_.c_str(); }
    const char* log() const { return log_.c_str(); }
    std::string shmPath_;

private:
    std::string name_;
    std::string log_;
};

char ReadByte(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
}

bool ReadableWithin(int fd, int ms) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, ms) > 0;
}

// While this process holds the guard of holderLog, a fresh process taking the guard of
// otherLog must wait when it is the same log, and gets it once it is released.
void ExpectOtherProcess(const char* name, const char* holderLog, const char* otherLog, bool waits) {
    GuardHandle guard = GuardOpen(name);
    ASSERT_NE(guard, nullptr);
    GuardAcquire(guard, holderLog);
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(30);
        GuardHandle own = GuardOpen(name);
        GuardAcquire(own, otherLog);
        (void)!write(got[1], "g", 1);
        GuardRelease(own);
        _exit(own != nullptr ? 0 : 1);
    }
    close(got[1]);
    if (waits) {
        EXPECT_FALSE(ReadableWithin(got[0], 300)) << "the child took a guard that is held";
    } else {
        EXPECT_TRUE(ReadableWithin(got[0], 20000)) << "the child waited for another log's guard";
    }
    GuardRelease(guard);
    EXPECT_EQ(ReadByte(got[0]), 'g');
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    close(got[0]);
    GuardClose(guard);
}

void ExpectOtherProcessWaits(const char* name, const char* log) {
    ExpectOtherProcess(name, log, log, true);
}

TEST_F(LogGuard, SecondProcessWaitsForTheHolder) {
    ExpectOtherProcessWaits(name(), log());
    struct stat st;
    ASSERT_EQ(stat(shmPath_.c_str(), &st), 0) << "one object per folder and user";
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(access(log(), F_OK), 0) << "the object's lock does not touch the log";
}

// Another name for the same folder is the same log: the path's folder is what counts.
TEST_F(LogGuard, TheFolderNamesTheLog) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    const std::string viaSub = Path("sub/../QDDIAGNOSTIC.TXT");
    ExpectOtherProcess(name(), log(), viaSub.c_str(), true);
}

TEST_F(LogGuard, AHolderOfAnotherFoldersLogIsNotWaitedFor) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    const std::string otherLog = Path("other/QDDIAGNOSTIC.TXT");
    ExpectOtherProcess(name(), log(), otherLog.c_str(), false);
    unlink(ObjectPath(name(), otherLog).c_str());
}

TEST_F(LogGuard, HolderKilledWithSigkillDoesNotKeepIt) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    fflush(nullptr);
    pid_t holder = fork();
    if (holder == 0) {
        GuardHandle g = GuardOpen(name());
        GuardAcquire(g, log());
        (void)!write(held[1], "h", 1);
        for (;;) pause();
    }
    close(held[1]);
    ASSERT_EQ(ReadByte(held[0]), 'h');
    kill(holder, SIGKILL);
    int status;
    waitpid(holder, &status, 0);
    close(held[0]);
    // A fresh process repairs it once; from then on it excludes as before.
    status = qdtest::RunInChild([&] {
        alarm(30);
        GuardHandle g = GuardOpen(name());
        if (g == nullptr) return 1;
        GuardAcquire(g, log());
        GuardRelease(g);
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    ExpectOtherProcessWaits(name(), log());
}

// Processes counting in a file under the guard, with a deliberately slow read-modify-write:
// without exclusion a reader may even see the file just truncated.
void CountUnderGuard(const char* name, const char* log, const std::string& counter, int processes,
                     int rounds) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    fflush(nullptr);
    for (int i = 0; i < processes; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            ReadByte(start[0]);  // all start together when the pipe closes
            GuardHandle g = GuardOpen(name);
            if (g == nullptr) _exit(1);
            for (int r = 0; r < rounds; ++r) {
                GuardAcquire(g, log);
                int value = std::atoi(qdtest::ReadFile(counter).c_str());
                usleep(100);
                qdtest::WriteFile(counter, std::to_string(value + 1));
                GuardRelease(g);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    }
}

// Racing creators must end up with one object: the counter loses nothing.
TEST_F(LogGuard, RacingCreatorsShareOneObject) {
    constexpr int kProcesses = 8, kRounds = 25, kAttempts = 4;
    const std::string counter = Path("counter");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unlink(shmPath_.c_str());
        qdtest::WriteFile(counter, "0");
        CountUnderGuard(name(), log(), counter, kProcesses, kRounds);
        EXPECT_EQ(qdtest::ReadFile(counter), std::to_string(kProcesses * kRounds));
    }
    // No temporary creation object is left behind.
    DIR* shm = opendir("/dev/shm");
    ASSERT_NE(shm, nullptr);
    const std::string prefix = std::string(name()) + ".";
    int objects = 0;
    while (dirent* e = readdir(shm))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) ++objects;
    closedir(shm);
    EXPECT_EQ(objects, 1);
}

TEST_F(LogGuard, ForkedChildSharesTheParentsGuard) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_NE(guard, nullptr);
    GuardAcquire(guard, log());
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {  // uses the handle inherited through fork
        GuardAcquire(guard, log());
        (void)!write(got[1], "g", 1);
        GuardRelease(guard);
        _exit(0);
    }
    close(got[1]);
    EXPECT_FALSE(ReadableWithin(got[0], 300));
    GuardRelease(guard);
    EXPECT_EQ(ReadByte(got[0]), 'g');
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    close(got[0]);
    GuardClose(guard);
}

// An object at the guard's name that is not ours is never used, and never means "no guard":
// the processes lock the log file itself instead, and still exclude each other, whether the
// log exists yet or not.
TEST_F(LogGuard, AnObjectThatIsNotOursFallsBackToALockOnTheLog) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_NE(guard, nullptr);
    GuardAcquire(guard, log());
    GuardRelease(guard);
    struct stat st;
    ASSERT_EQ(stat(shmPath_.c_str(), &st), 0);
    const off_t size = st.st_size;

    struct Spoil {
        const char* what;
        void (*apply)(const std::string& path, off_t size);
    };
    const Spoil spoils[] = {
        {"readable by others", [](const std::string& p, off_t) { chmod(p.c_str(), 0644); }},
        {"wrong size", [](const std::string& p, off_t) { (void)!truncate(p.c_str(), 4096); }},
        {"not a lock object",
         [](const std::string& p, off_t s) {
             (void)!truncate(p.c_str(), 0);
             (void)!truncate(p.c_str(), s);
         }},
    };
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.what);
        unlink(shmPath_.c_str());
        GuardHandle fresh = GuardOpen(name());
        GuardAcquire(fresh, log());  // a valid object again
        GuardRelease(fresh);
        spoil.apply(shmPath_, size);
        unlink(log());
        ExpectOtherProcessWaits(name(), log());
        ExpectOtherProcessWaits(name(), log());  // now with the log there
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("another user's object");
        ASSERT_EQ(chmod(shmPath_.c_str(), 0600), 0);
        ASSERT_EQ(chown(shmPath_.c_str(), 65534, 65534), 0);
        ExpectOtherProcessWaits(name(), log());
    }
}

// The other user is real: nobody creates the object's name before root's first process.
TEST_F(LogGuard, AnObjectPlantedByAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const std::string shmName = shmPath_.substr(std::string("/dev/shm").size());
    int status = qdtest::RunUnprivileged([&] {
        int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return 1;
        bool ok = fchmod(fd, 0666) == 0 && ftruncate(fd, 64) == 0;
        close(fd);
        return ok ? 0 : 2;
    });
    ASSERT_TRUE(qdtest::ExitedWith(status, 0));
    ASSERT_EQ(chmod(Dir().c_str(), 01777), 0);
    ExpectOtherProcessWaits(name(), log());
    const std::string counter = Path("counter");
    qdtest::WriteFile(counter, "0");
    CountUnderGuard(name(), log(), counter, 4, 25);
    EXPECT_EQ(qdtest::ReadFile(counter), "100");
    struct stat st;
    ASSERT_EQ(stat(shmPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << "the planted object is left as it is";
    EXPECT_EQ(st.st_size, 64);
}

// Without an object, a log that is a link or a FIFO gives no lock on the log either: nothing
// is created where the link points, nothing blocks, and the writer that goes on finds the log
// unusable for itself.
TEST_F(LogGuard, ALockOnAPlantedLogIsNeverTaken) {
    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    GuardHandle guard = GuardOpen(name());
    GuardAcquire(guard, log());
    GuardRelease(guard);
    ASSERT_EQ(chmod(shmPath_.c_str(), 0644), 0);  // the object is not ours from now on
    const std::string target = Path("x/target");
    ASSERT_EQ(symlink(target.c_str(), log()), 0);
    int status = qdtest::RunInChild([&] {
        alarm(20);
        GuardHandle g = GuardOpen(name());
        GuardAcquire(g, log());
        GuardRelease(g);
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    ASSERT_EQ(unlink(log()), 0);
    ASSERT_EQ(mkfifo(log(), 0666), 0);
    status = qdtest::RunInChild([&] {
        alarm(20);
        GuardHandle g = GuardOpen(name());
        GuardAcquire(g, log());
        GuardRelease(g);
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
}

// Without an object the lock on the log stands in, but another user who may only read the log
// can take a read lock on it for as long as they like: the guard then never waits for it (the
// writer goes on, and its lines are still whole, each in one write).
TEST_F(LogGuard, AReadersLockOnTheLogNeverHoldsUpTheGuard) {
    GuardHandle guard = GuardOpen(name());
    GuardAcquire(guard, log());
    GuardRelease(guard);
    ASSERT_EQ(chmod(shmPath_.c_str(), 0644), 0);  // the object is not ours from now on
    qdtest::WriteFile(log(), "");
    ASSERT_EQ(chmod(log(), 0644), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    fflush(nullptr);
    pid_t reader = fork();
    if (reader == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        int fd = open(log(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
        (void)!write(locked[1], "l", 1);
        for (;;) pause();
    }
    close(locked[1]);
    ASSERT_EQ(ReadByte(locked[0]), 'l');
    int status = qdtest::RunInChild([&] {
        alarm(20);
        GuardHandle g = GuardOpen(name());
        GuardAcquire(g, log());
        GuardRelease(g);
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    close(locked[0]);
    ExpectOtherProcessWaits(name(), log());  // without the reader, writers wait for each other
}

// Before a log path is known the guard keeps the threads of the process apart, and touches no
// object at all.
TEST_F(LogGuard, WithoutALogTheThreadsOfTheProcessStillTakeTurns) {
    GuardHandle guard = GuardOpen(name());
    GuardAcquire(guard, "");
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
    EXPECT_NE(access(shmPath_.c_str(), F_OK), 0);
}

TEST_F(LogGuard, BadNameOrNullGuard) {
    EXPECT_EQ(GuardOpen(nullptr), nullptr);
    EXPECT_EQ(GuardOpen(""), nullptr);
    EXPECT_EQ(GuardOpen("a/b"), nullptr);
    EXPECT_EQ(GuardOpen(std::string(300, 'n').c_str()), nullptr);
    GuardAcquire(nullptr, log());
    GuardRelease(nullptr);
    GuardClose(nullptr);
}

}  // namespace
}  // namespace platform
}  // namespace qd
