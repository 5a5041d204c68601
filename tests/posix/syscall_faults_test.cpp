// Failing system calls, made to fail through the backend's seam: a full disk, a refused open,
// calls interrupted by signals, and a profile rewrite that fails at any one of its calls. The
// files are real; only the failure is placed, deterministically and without privileges.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "platform/posix/locks/lock_object.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

using posix::SysCall;
using posix::SystemCallFault;
using qdtest::ReadFile;
using qdtest::WriteFile;

const char kOldProfile[] = "; kept\r\n[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=1\r\n";
const char kNewProfile[] = "; kept\r\n[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=2\r\n";

class SystemCallFaults : public qdtest::TempDirTest {
protected:
    void TearDown() override {
        posix::RestoreSystemCalls();
        TempDirTest::TearDown();
    }
    std::string log() const { return Path("QDDIAGNOSTIC.TXT"); }
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }

    // Appends one line to the log as the library does.
    bool LogLine(const std::string& line) {
        return LogFileAppend(log().c_str(), line.data(), line.size(), 0);
    }
    bool SetMode(const char* value) {
        return ProfileWriteString("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", value, ini().c_str());
    }
    // Temporary files of a profile rewrite left in the folder.
    int Temporaries() const {
        int count = 0;
        DIR* d = opendir(Dir().c_str());
        if (d == nullptr) return -1;
        while (dirent* e = readdir(d))
            if (std::strstr(e->d_name, ".qdtmp.") != nullptr) ++count;
        closedir(d);
        return count;
    }
};

// ---- A full disk -----------------------------------------------------------------------------

// A disk that fills up in the middle of a line: the first write takes half of it, the next
// finds no room.
int g_writesSeen = 0;
ssize_t HalfThenNoSpace(int fd, const void* data, std::size_t size) {
    if (g_writesSeen++ == 0) return posix::RealSystemCalls().write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}

TEST_F(SystemCallFaults, ALineCutByAFullDiskIsTakenBackWhole) {
    ASSERT_TRUE(LogLine("first line\n"));
    g_writesSeen = 0;
    posix::SystemCallTable().write = &HalfThenNoSpace;
    ASSERT_TRUE(LogLine("a line the disk has no room for\n"));
    posix::RestoreSystemCalls();
    EXPECT_EQ(g_writesSeen, 2);
    EXPECT_EQ(ReadFile(log()), "first line\n");
    // Room again: the next line lands right after the last whole one.
    ASSERT_TRUE(LogLine("after\n"));
    EXPECT_EQ(ReadFile(log()), "first line\nafter\n");
}

TEST_F(SystemCallFaults, ALineRefusedWholeByAFullDiskLeavesTheLogAsItWas) {
    ASSERT_TRUE(LogLine("first line\n"));
    posix::ArmSystemCallFault(SystemCallFault{SysCall::kWrite, 1, ENOSPC, 1});
    ASSERT_TRUE(LogLine("lost\n"));
    EXPECT_EQ(posix::SystemCallFaultsFired(), 1);
    ASSERT_TRUE(LogLine("after\n"));
    EXPECT_EQ(ReadFile(log()), "first line\nafter\n");
}

// ---- Refused opens ---------------------------------------------------------------------------

TEST_F(SystemCallFaults, ARefusedLogOpenReportsItsReason) {
    posix::ArmSystemCallFault(SystemCallFault{SysCall::kOpen, 1, EACCES, 1});
    EXPECT_FALSE(LogFileStart(log().c_str(), "header\n", 7));
    EXPECT_EQ(LastError(), static_cast<unsigned long>(EACCES));
    EXPECT_NE(access(log().c_str(), F_OK), 0);
    // Only that one open failed.
    ASSERT_TRUE(LogLine("line\n"));
    EXPECT_EQ(ReadFile(log()), "line\n");
}

TEST_F(SystemCallFaults, ARefusedTemporaryLeavesTheProfileUnchanged) {
    posix::SystemCallTable().openat = &posix::RefuseTemporaries<EACCES>;
    EXPECT_FALSE(SetMode("2"));  // no profile yet: none is created
    EXPECT_NE(access(ini().c_str(), F_OK), 0);
    WriteFile(ini(), kOldProfile);
    EXPECT_FALSE(SetMode("2"));
    EXPECT_FALSE(ProfileWriteSection("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE=2\r\n", ini().c_str()));
    EXPECT_EQ(ReadFile(ini()), kOldProfile);
    EXPECT_EQ(ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", 0, ini().c_str()), 1);
    posix::RestoreSystemCalls();
    EXPECT_TRUE(SetMode("2"));
    EXPECT_EQ(ReadFile(ini()), kNewProfile);
}

// ---- A folder that may not be written ---------------------------------------------------------

// The folder says it may not be written, as a read-only folder does to an ordinary user or a
// read-only mount to root; the file itself may be.
int FolderNotWritable(int dirfd, const char* path, int mode, int flags) {
    struct stat st;
    if ((mode & W_OK) != 0 && fstatat(dirfd, path, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return posix::RealSystemCalls().faccessat(dirfd, path, mode, flags);
}

TEST_F(SystemCallFaults, AReadOnlyFolderGetsTheProfileRewrittenInPlace) {
    WriteFile(ini(), kOldProfile);
    struct stat before;
    ASSERT_EQ(stat(ini().c_str(), &before), 0);
    posix::SystemCallTable().faccessat = &FolderNotWritable;
    EXPECT_TRUE(SetMode("2"));
    EXPECT_EQ(ReadFile(ini()), kNewProfile);
    struct stat after;
    ASSERT_EQ(stat(ini().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a renamed one";
    EXPECT_EQ(Temporaries(), 0);
    unlink(ini().c_str());
    EXPECT_FALSE(SetMode("1")) << "no profile to rewrite, and none may be created";
    EXPECT_NE(access(ini().c_str(), F_OK), 0);
}

// A disk that fills up half way through a rewrite in place: the old text goes back, whole.
TEST_F(SystemCallFaults, AFullDiskDuringARewriteInPlacePutsTheOldProfileBack) {
    const std::string longer =
        "; kept\r\n[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=1\r\nx=" + std::string(5000, 'x') +
        "\r\n";
    const struct {
        const char* what;
        SystemCallFault fault;
    } cases[] = {
        {"nothing fits", {SysCall::kWrite, 1, ENOSPC, 1}},
        {"the truncation fails", {SysCall::kFtruncate, 1, EIO, 1}},
        {"the flush fails", {SysCall::kFsync, 1, EIO, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(ini(), longer);
        posix::SystemCallTable().faccessat = &FolderNotWritable;
        posix::ArmSystemCallFault(c.fault);
        EXPECT_FALSE(SetMode("2"));
        EXPECT_EQ(posix::SystemCallFaultsFired(), 1);
        posix::RestoreSystemCalls();
        EXPECT_EQ(ReadFile(ini()), longer);
    }
    // Half the new text written, then no room: the old text, longer, is written back over it.
    WriteFile(ini(), longer);
    posix::SystemCallTable().faccessat = &FolderNotWritable;
    g_writesSeen = 0;
    posix::SystemCallTable().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
        if (g_writesSeen++ == 0) return posix::RealSystemCalls().write(fd, data, size / 2);
        if (g_writesSeen == 2) {
            errno = ENOSPC;
            return -1;
        }
        return posix::RealSystemCalls().write(fd, data, size);
    };
    EXPECT_FALSE(ProfileWriteSection("DIAGNOSTIC_OPTIONS", "y=1\r\n", ini().c_str()));
    posix::RestoreSystemCalls();
    EXPECT_EQ(ReadFile(ini()), longer);
}

// ---- Signals ---------------------------------------------------------------------------------

// Each call that can be interrupted is retried: three interruptions in a row of any one of them
// change nothing of what the log and the profile end up holding.
TEST_F(SystemCallFaults, InterruptedCallsAreRetriedTransparently) {
    const SysCall retried[] = {SysCall::kOpen, SysCall::kRead, SysCall::kWrite, SysCall::kFsync,
                               SysCall::kRenameat2};
    for (SysCall call : retried) {
        SCOPED_TRACE("EINTR on entry " + std::to_string(static_cast<int>(call)));
        WriteFile(ini(), kOldProfile);
        unlink(log().c_str());
        posix::ArmSystemCallFault(SystemCallFault{call, 1, EINTR, 3});
        EXPECT_TRUE(LogLine("line one\n"));
        EXPECT_EQ(ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", 0, ini().c_str()), 1);
        EXPECT_TRUE(SetMode("2"));
        EXPECT_EQ(posix::SystemCallFaultsFired(), 3);
        posix::RestoreSystemCalls();
        EXPECT_EQ(ReadFile(log()), "line one\n");
        EXPECT_EQ(ReadFile(ini()), kNewProfile);
        EXPECT_EQ(Temporaries(), 0);
    }
}

std::string ObjectPath(const std::string& name) {
    char path[posix::kLockObjectPathSize];
    return posix::LockObjectPath(name.c_str(), path, sizeof path) ? path : "";
}

TEST_F(SystemCallFaults, AnInterruptedGuardCreationIsRetried) {
    const std::string name = "QDTEST_EINTR_" + std::to_string(getpid());
    GuardHandle guard = GuardOpen(name.c_str());
    ASSERT_NE(guard, nullptr);
    posix::ArmSystemCallFault(SystemCallFault{SysCall::kOpen, 1, EINTR, 2});
    ASSERT_TRUE(GuardAcquire(guard, log().c_str()));  // binds to the folder, creates the object
    EXPECT_EQ(posix::SystemCallFaultsFired(), 2);
    posix::RestoreSystemCalls();
    GuardRelease(guard);
    GuardClose(guard);
    const std::string object = ObjectPath(name);
    struct stat st;
    EXPECT_EQ(stat(object.c_str(), &st), 0) << object;
    EXPECT_NE(access(log().c_str(), F_OK), 0) << "the object's lock, not one on the log";
    unlink(object.c_str());
}

// No room for a lock object (shared memory full, or none at all): the guard locks the log file
// itself, and still keeps a second process out, also when signals interrupt the wait for that
// lock.
TEST_F(SystemCallFaults, WithoutRoomForTheObjectTheGuardLocksTheLog) {
    const std::string name = "QDTEST_NOSHM_" + std::to_string(getpid());
    const std::string noRoomFor = ObjectPath(name);
    posix::RefuseOpensUnder(noRoomFor, ENOSPC);
    GuardHandle guard = GuardOpen(name.c_str());
    ASSERT_NE(guard, nullptr);
    ASSERT_TRUE(GuardAcquire(guard, log().c_str()));
    // The table is inherited: the child has no room for the object either.
    qdtest::ForkedHolder child([&] {
        posix::ArmSystemCallFault(SystemCallFault{SysCall::kFcntlLock, 1, EINTR, 3});
        GuardHandle own = GuardOpen(name.c_str());
        if (!GuardAcquire(own, log().c_str())) return false;
        GuardRelease(own);
        return posix::SystemCallFaultsFired() == 3;
    });
    EXPECT_FALSE(child.WaitReady(300)) << "the child took a guard that is held";
    GuardRelease(guard);
    EXPECT_TRUE(child.WaitReady());
    posix::RestoreSystemCalls();
    EXPECT_EQ(ReadFile(log()), "") << "the lock is all the guard does to the log";
    EXPECT_NE(access(noRoomFor.c_str(), F_OK), 0);
}

// ---- A failing rewrite -----------------------------------------------------------------------

struct RewriteFault {
    const char* what;
    SystemCallFault fault;
};

// The failures of the steps that matter most, each of which must leave the old profile.
const RewriteFault kRewriteFaults[] = {
    {"the temporary file cannot be made", {SysCall::kOpenat, 3, EACCES, 1}},
    {"the new text does not fit on the disk", {SysCall::kWrite, 1, ENOSPC, 1}},
    {"the new text fits only half", {SysCall::kWrite, 2, ENOSPC, 1}},
    {"the flush to disk fails", {SysCall::kFsync, 1, EIO, 1}},
    {"the temporary cannot be closed", {SysCall::kClose, 3, EIO, 1}},
    {"the rename fails", {SysCall::kRenameat2, 1, EXDEV, 1}},
    {"the mode cannot be kept", {SysCall::kFchmod, 1, EPERM, 1}},
    {"the profile cannot be read", {SysCall::kRead, 1, EIO, 1}},
};

TEST_F(SystemCallFaults, AFailedRewriteLeavesTheProfileUnchanged) {
    for (const RewriteFault& c : kRewriteFaults) {
        SCOPED_TRACE(c.what);
        WriteFile(ini(), kOldProfile);
        ASSERT_EQ(chmod(ini().c_str(), 0640), 0);
        posix::ArmSystemCallFault(c.fault);
        EXPECT_FALSE(SetMode("2"));
        EXPECT_EQ(posix::SystemCallFaultsFired(), 1);
        posix::RestoreSystemCalls();
        EXPECT_EQ(ReadFile(ini()), kOldProfile);
        struct stat st;
        ASSERT_EQ(stat(ini().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Temporaries(), 0);
    }
}

// Every call of a rewrite fails in turn, with EIO: the call's result says which profile the
// file holds, the old or the new one, and no temporary file is left behind.
TEST_F(SystemCallFaults, EachFailingCallOfARewriteGivesTheOldOrTheNewProfile) {
    int failures = 0, successes = 0;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("EIO at system call " + std::to_string(nth));
        ASSERT_LT(nth, 200) << "the countdown never outlasted the rewrite";
        WriteFile(ini(), kOldProfile);
        posix::ArmSystemCallFault(SystemCallFault{SysCall::kAny, nth, EIO, 1});
        const bool written = SetMode("2");
        const int fired = posix::SystemCallFaultsFired();
        posix::RestoreSystemCalls();
        EXPECT_EQ(ReadFile(ini()), written ? kNewProfile : kOldProfile);
        EXPECT_EQ(Temporaries(), 0);
        if (fired == 0) {
            EXPECT_TRUE(written);  // the countdown outlasted the rewrite
            break;
        }
        ++(written ? successes : failures);
    }
    // Most calls are needed; a few (the flush of the folder, the owner) are not.
    EXPECT_GT(failures, 5);
    EXPECT_GT(successes, 0);
}

}  // namespace
}  // namespace platform
}  // namespace qd
