// Log file operations and the recursive in-process lock.
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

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
    qdtest::WriteFile(path, "old contents\n");
    const std::string big(1 << 20, 'x');
    FileHandle f = FileOpenForLog(path.c_str(), true);
    ASSERT_NE(f, kNoFile);
    FileWrite(f, big.data(), big.size());
    FileClose(f);
    EXPECT_EQ(qdtest::ReadFile(path), big);
    f = FileOpenForLog(path.c_str(), false);
    ASSERT_NE(f, kNoFile);
    FileWrite(f, "line", 4);
    FileWrite(f, kTextNewline, std::strlen(kTextNewline));
    FileClose(f);
    EXPECT_EQ(qdtest::ReadFile(path), big + "line\n");
}

TEST_F(LogFile, NewFileHonoursTheUmask) {
    mode_t old = umask(027);
    FileHandle f = FileOpenForLog(Path("new.txt").c_str(), false);
    umask(old);
    ASSERT_NE(f, kNoFile);
    FileClose(f);
    struct stat st;
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(LogFile, FailureLeavesTheReasonInLastError) {
    EXPECT_EQ(FileOpenForLog(Path("no/such/dir.txt").c_str(), true), kNoFile);
    EXPECT_EQ(LastError(), static_cast<unsigned long>(ENOENT));
    FileWrite(kNoFile, "x", 1);
    FileClose(kNoFile);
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
