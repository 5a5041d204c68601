// The cross-process log guard, with real processes: exclusion, recovery from a holder killed
// with SIGKILL, racing creators sharing one object, and refusal of objects that are not ours.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

class LogGuard : public qdtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        static std::atomic<int> counter{0};
        name_ = "QDTEST_LOCK_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        shmPath_ = "/dev/shm/" + name_ + "." + std::to_string(geteuid());
    }
    void TearDown() override {
        unlink(shmPath_.c_str());
        TempDirTest::TearDown();
    }
    const char* name() const { return name_.c_str(); }
    std::string shmPath_;

private:
    std::string name_;
};

char ReadByte(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
}

bool ReadableWithin(int fd, int ms) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, ms) > 0;
}

// While this process holds the guard, a fresh process that opens it by name must wait, and
// gets it once it is released.
void ExpectOtherProcessWaits(const char* name) {
    GuardHandle guard = GuardOpen(name);
    ASSERT_NE(guard, nullptr);
    GuardAcquire(guard);
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(30);
        GuardHandle own = GuardOpen(name);
        GuardAcquire(own);
        (void)!write(got[1], "g", 1);
        GuardRelease(own);
        _exit(own != nullptr ? 0 : 1);
    }
    close(got[1]);
    EXPECT_FALSE(ReadableWithin(got[0], 300)) << "the child took a guard that is held";
    GuardRelease(guard);
    EXPECT_EQ(ReadByte(got[0]), 'g');
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    close(got[0]);
    GuardClose(guard);
}

TEST_F(LogGuard, SecondProcessWaitsForTheHolder) { ExpectOtherProcessWaits(name()); }

TEST_F(LogGuard, HolderKilledWithSigkillDoesNotKeepIt) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    fflush(nullptr);
    pid_t holder = fork();
    if (holder == 0) {
        GuardHandle g = GuardOpen(name());
        GuardAcquire(g);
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
        GuardAcquire(g);
        GuardRelease(g);
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    ExpectOtherProcessWaits(name());
}

// Racing creators must end up with one object: the counter in a file, updated under the
// guard by all of them with a deliberately slow read-modify-write, loses nothing.
TEST_F(LogGuard, RacingCreatorsShareOneObject) {
    constexpr int kProcesses = 8, kRounds = 25, kAttempts = 4;
    const std::string counter = Path("counter");
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unlink(shmPath_.c_str());
        qdtest::WriteFile(counter, "0");
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        fflush(nullptr);
        for (int i = 0; i < kProcesses; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(start[1]);
                ReadByte(start[0]);  // all start together when the pipe closes
                GuardHandle g = GuardOpen(name());
                if (g == nullptr) _exit(1);
                for (int r = 0; r < kRounds; ++r) {
                    GuardAcquire(g);
                    // Without exclusion a reader may even see the file just truncated.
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
    GuardAcquire(guard);
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {  // uses the handle inherited through fork
        GuardAcquire(guard);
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

TEST_F(LogGuard, ObjectThatIsNotOursIsRefused) {
    GuardHandle guard = GuardOpen(name());
    ASSERT_NE(guard, nullptr);
    GuardClose(guard);
    struct stat st;
    ASSERT_EQ(stat(shmPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(chmod(shmPath_.c_str(), 0644), 0);
    EXPECT_EQ(GuardOpen(name()), nullptr) << "readable by others";
    ASSERT_EQ(chmod(shmPath_.c_str(), 0600), 0);

    ASSERT_EQ(truncate(shmPath_.c_str(), 4096), 0);
    EXPECT_EQ(GuardOpen(name()), nullptr) << "wrong size";
    ASSERT_EQ(truncate(shmPath_.c_str(), st.st_size), 0);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(shmPath_.c_str(), 65534, 65534), 0);
        EXPECT_EQ(GuardOpen(name()), nullptr) << "another user's object";
    }
}

TEST_F(LogGuard, BadNameOrNullGuard) {
    EXPECT_EQ(GuardOpen(nullptr), nullptr);
    EXPECT_EQ(GuardOpen(""), nullptr);
    EXPECT_EQ(GuardOpen("a/b"), nullptr);
    EXPECT_EQ(GuardOpen(std::string(300, 'n').c_str()), nullptr);
    GuardAcquire(nullptr);
    GuardRelease(nullptr);
    GuardClose(nullptr);
}

}  // namespace
}  // namespace platform
}  // namespace qd
