// Log file operations and the recursive in-process lock.
#include "platform/platform.h"
#include "support.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qd {
namespace platform {
namespace {

class LogFile : public qdtest::TempDirTest {};

TEST_F(LogFile, TruncateOrAppendAndWriteEverything) {
    const std::string path = Path("QDDIAGNOSTIC.TXT");
    qdtest::WriteAll(path, "old contents\n");
    const std::string big(1 << 20, 'x');
    ASSERT_TRUE(LogFileStart(path.c_str(), big.data(), big.size()));
    EXPECT_EQ(qdtest::ReadAll(path), big);
    const std::string line = std::string("line") + kTextNewline;
    ASSERT_TRUE(LogFileAppend(path.c_str(), line.data(), line.size()));
    EXPECT_EQ(qdtest::ReadAll(path), big + "line\n");
    ASSERT_TRUE(LogFileStart(path.c_str(), "head\n", 5));
    ASSERT_TRUE(LogFileAppend(path.c_str(), line.data(), line.size()));
    EXPECT_EQ(qdtest::ReadAll(path), "head\nline\n");
}

TEST_F(LogFile, NewFileHonoursTheUmask) {
    mode_t old = umask(027);
    const bool made = LogFileAppend(Path("new.txt").c_str(), "x\n", 2);
    umask(old);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(LogFile, FailureLeavesTheReasonInLastError) {
    EXPECT_FALSE(LogFileStart(Path("no/such/dir.txt").c_str(), "x", 1));
    EXPECT_EQ(LastError(), static_cast<unsigned long>(ENOENT));
    EXPECT_FALSE(LogFileAppend(Path("no/such/dir.txt").c_str(), "x", 1));
    EXPECT_EQ(LastError(), static_cast<unsigned long>(ENOENT));
}

TEST(RecursiveLock, OwnerReentersWhileOthersWait) {
    RecursiveLock lock;
    LockCreate(&lock);
    LockAcquire(&lock);
    LockAcquire(&lock);
    std::atomic<bool> otherHasIt{false};
    std::thread other([&] {
        LockAcquire(&lock);
        otherHasIt = true;
        LockRelease(&lock);
    });
    LockRelease(&lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherHasIt) << "released once of twice, still held";
    LockRelease(&lock);
    other.join();
    EXPECT_TRUE(otherHasIt);
    LockDestroy(&lock);
}

}  // namespace
}  // namespace platform
}  // namespace qd
