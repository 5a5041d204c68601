// Starting the log while keeping its history, on the POSIX backend beyond the common contract
// (tests/contract): permissions and owners of the kept and the fresh log, links and FIFOs
// planted at kept names, a link at the log's own name, this process's own next line, and every
// rename, the exchange and the fresh log's write failing in turn through the backend's seam:
// whatever fails, the log starts, the history stays in order and no temporary is left behind.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

const std::string kHeader = "header\n";

class LogKeep : public qdtest::TempDirTest {
protected:
    void TearDown() override {
        posix::RestoreSystemCalls();
        TempDirTest::TearDown();
    }
    std::string log() const { return Path("QDDIAGNOSTIC.TXT"); }
    std::string kept(unsigned n) const {
        return Path("QDDIAGNOSTIC." + std::to_string(n) + ".TXT");
    }
    bool Start(unsigned keep) {
        return LogFileStartKeeping(log().c_str(), keep, kHeader.data(), kHeader.size());
    }
    static std::string Contents(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return "-";
        return S_ISREG(st.st_mode) ? ReadFile(path) : "(not a file)";
    }
    // Files of the folder whose names say they are temporaries.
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

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// The kept log is the log's own file, moved; the fresh one has the log's permissions (not the
// umask's) and, where the caller may give them (root), its owner and group, as emptying the log
// in place kept them.
TEST_F(LogKeep, KeptAndFreshLogKeepTheLogsOwnerAndPermissions) {
    ASSERT_TRUE(WriteFile(log(), kHeader + "a message\n"));
    ASSERT_EQ(chmod(log().c_str(), 0640), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(log().c_str(), 65534, 65534), 0);
    }
    const struct stat before = StatOf(log());
    const mode_t mask = umask(022);
    const bool started = Start(2);
    umask(mask);
    ASSERT_TRUE(started);
    const struct stat keptNow = StatOf(kept(1));
    const struct stat fresh = StatOf(log());
    EXPECT_EQ(keptNow.st_ino, before.st_ino);
    EXPECT_EQ(keptNow.st_mode, before.st_mode);
    EXPECT_NE(fresh.st_ino, before.st_ino);
    EXPECT_EQ(fresh.st_mode & 07777, 0640u);
    EXPECT_EQ(fresh.st_uid, before.st_uid);
    EXPECT_EQ(fresh.st_gid, before.st_gid);
    EXPECT_EQ(ReadFile(log()), kHeader);
    EXPECT_EQ(Temporaries(), 0);
}

// Links and FIFOs at kept names, which another user of a shared folder may have put there:
// nothing is ever followed, written, created through them or waited for, and they stay as they
// are. The history ends below the first of them; at kept name 1 nothing is kept.
TEST_F(LogKeep, ALinkOrFifoAtAKeptNameIsNeverFollowedNorWaitedFor) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    const std::string precious = Path("other/precious"), missing = Path("other/missing");
    const struct {
        const char* what;
        unsigned at;
        bool fifo;
        std::string target;
    } plants[] = {
        {"a link at 1 to a file", 1, false, precious},
        {"a link at 1 to a missing file", 1, false, missing},
        {"a FIFO at 1", 1, true, ""},
        {"a link at 2 to a file", 2, false, precious},
        {"a link at 2 to the log", 2, false, "QDDIAGNOSTIC.TXT"},
        {"a FIFO at 2", 2, true, ""},
    };
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(WriteFile(precious, "precious\n"));
        const std::string plant = kept(p.at);
        ASSERT_EQ(p.fifo ? mkfifo(plant.c_str(), 0666) : symlink(p.target.c_str(), plant.c_str()),
                  0);
        for (int round = 1; round <= 3; ++round) {
            ASSERT_TRUE(WriteFile(log(), kHeader + "run " + std::to_string(round) + "\n"));
            ASSERT_TRUE(Start(3));
            EXPECT_EQ(ReadFile(log()), kHeader);
        }
        EXPECT_EQ(ReadFile(precious), "precious\n");
        EXPECT_NE(access(missing.c_str(), F_OK), 0);
        const struct stat st = StatOf(plant);
        EXPECT_TRUE(p.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "left as it is";
        if (p.at == 2) {
            EXPECT_EQ(Contents(kept(1)), kHeader + "run 3\n") << "kept below the plant";
            EXPECT_EQ(Contents(kept(3)), "-");
        }
        EXPECT_EQ(Temporaries(), 0);
        unlink(plant.c_str());
        unlink(kept(1).c_str());
    }
}

// A link at the log's own name, which its owner may have made to send the log elsewhere: it is
// followed for the start as before, and nothing is kept, neither beside the link nor beside its
// target, since nobody named a folder for kept logs there.
TEST_F(LogKeep, ALogReachedThroughALinkIsEmptiedAsBeforeNotKept) {
    ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
    const std::string target = Path("elsewhere/QDDIAGNOSTIC.TXT");
    ASSERT_TRUE(WriteFile(target, kHeader + "a message\n"));
    ASSERT_EQ(symlink(target.c_str(), log().c_str()), 0);
    ASSERT_TRUE(Start(3));
    EXPECT_EQ(ReadFile(target), kHeader);
    EXPECT_TRUE(S_ISLNK(StatOf(log()).st_mode));
    EXPECT_EQ(Contents(kept(1)), "-");
    EXPECT_EQ(Contents(Path("elsewhere/QDDIAGNOSTIC.1.TXT")), "-");
}

// The null device as the log, which its owner links the log to in order to discard it, or a
// null device at the log's name itself: the start writes the header into it, keeps nothing and
// renames nothing, and the device stays where and what it is.
TEST_F(LogKeep, TheNullDeviceAsTheLogIsStartedAndNeverKept) {
    struct stat null = StatOf("/dev/null");
    ASSERT_TRUE(S_ISCHR(null.st_mode));
    for (bool atTheName : {false, true}) {
        SCOPED_TRACE(atTheName ? "a null device at the name" : "a link to /dev/null");
        unlink(log().c_str());
        const bool made = atTheName ? mknod(log().c_str(), S_IFCHR | 0666, null.st_rdev) == 0
                                    : symlink("/dev/null", log().c_str()) == 0;
        if (!made) continue;  // no CAP_MKNOD here
        const struct stat before = StatOf(log());
        for (int start = 0; start < 2; ++start) {
            EXPECT_TRUE(Start(3));
            EXPECT_TRUE(LogFileAppend(log().c_str(), "a message\n", 10, 0));
        }
        const struct stat after = StatOf(log());
        EXPECT_EQ(after.st_ino, before.st_ino) << "the name is left as it was";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Contents(kept(1)), "-");
        EXPECT_EQ(Temporaries(), 0);
        const struct stat device = StatOf("/dev/null");
        EXPECT_EQ(device.st_ino, null.st_ino);
        EXPECT_TRUE(S_ISCHR(device.st_mode));
        EXPECT_EQ(device.st_rdev, null.st_rdev);
    }
}

int RefuseExchange(int, const char*, int, const char*, unsigned) {
    errno = EINVAL;  // as a file system without the exchange answers
    return -1;
}

// A line of the same second as this process's last one, right after this process kept the log:
// it goes to the fresh log, not to the kept file that the held descriptor is still open on;
// also where the fresh log could not be renamed into place and was made by the plain start.
TEST_F(LogKeep, ThisProcesssNextLineGoesToTheFreshLog) {
    const std::string before = "02/09/10 11:00:38 before\n", after = "02/09/10 11:00:38 after\n";
    const std::int64_t kSecond = 39638;  // both lines are stamped with 11:00:38
    for (bool refuseFreshRename : {false, true}) {
        SCOPED_TRACE(refuseFreshRename ? "the fresh log made by the plain start" : "kept");
        unlink(kept(1).c_str());
        ASSERT_TRUE(Start(0));
        ASSERT_TRUE(LogFileAppend(log().c_str(), before.data(), before.size(), kSecond));
        if (refuseFreshRename) {
            // The exchange refused, the log renamed to kept log 1, the fresh log's rename refused.
            posix::SystemCallTable().renameat2 = &RefuseExchange;
            posix::ArmSystemCallFault(SystemCallFault{SysCall::kRenameat, 2, EPERM, 1});
        }
        ASSERT_TRUE(Start(1));
        posix::RestoreSystemCalls();
        ASSERT_TRUE(LogFileAppend(log().c_str(), after.data(), after.size(), kSecond));
        EXPECT_EQ(ReadFile(kept(1)), kHeader + before);
        EXPECT_EQ(ReadFile(log()), kHeader + after);
        EXPECT_EQ(Temporaries(), 0);
    }
}

// A folder the user may not write, holding a log the user may write: keeping needs new names
// there, so the log is emptied as before, by the real permissions (a user other than root).
TEST_F(LogKeep, AFolderThatMayNotBeWrittenEmptiesTheLogAsBefore) {
    ASSERT_EQ(mkdir(Path("app").c_str(), 0755), 0);
    const std::string appLog = Path("app/QDDIAGNOSTIC.TXT");
    ASSERT_TRUE(WriteFile(appLog, kHeader + "a message\n"));
    ASSERT_EQ(chmod(appLog.c_str(), 0666), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    const int status = qdtest::RunUnprivileged([&] {
        if (access(Path("app").c_str(), W_OK) == 0) return 77;  // root kept its privileges
        return LogFileStartKeeping(appLog.c_str(), 3, kHeader.data(), kHeader.size()) ? 0 : 1;
    });
    if (qdtest::ExitedWith(status, 77)) GTEST_SKIP() << "needs a user the folder refuses";
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(appLog), kHeader);
    EXPECT_EQ(Contents(Path("app/QDDIAGNOSTIC.1.TXT")), "-");
}

// ---- Failures ----------------------------------------------------------------------------------

// The files as a start with kept logs 1 and 2 finds them, the log holding "log".
std::vector<std::string> Before() {
    return {kHeader + "log\n", kHeader + "one\n", kHeader + "two\n"};
}

// Whether the kept logs 1 to 3, the missing ones passed over, are the log and kept logs before
// the start in their order, some perhaps dropped: whatever failed, no kept log ever moved below
// a newer one, and none was changed.
bool InOrder(const std::vector<std::string>& now, const std::vector<std::string>& before) {
    std::size_t next = 0;
    for (const std::string& file : now) {
        if (file == "-") continue;
        while (next < before.size() && before[next] != file) ++next;
        if (next == before.size()) return false;
        ++next;
    }
    return true;
}

// Every call of a start that can fail, failing in turn: the renames, the exchange and the two
// renames that stand in for it, the fresh log's create, permissions and write, the check that
// the log may be written. The start still starts the log (its header alone), leaves no
// temporary behind, and the history stays in order; where only the exchange is refused, or only
// the last rename of the two that stand in for it, the history is kept whole, and so it is where
// a rename found its name taken by another start (which these moves then go around).
TEST_F(LogKeep, WhateverFailsTheLogStartsAndTheHistoryStaysInOrder) {
    const struct {
        const char* what;
        bool refuseExchange;
        bool refuseTemporary;
        SystemCallFault fault;
        bool whole;  // kept logs 1 to 3 are the log, one and two
    } cases[] = {
        {"nothing", false, false, {SysCall::kRenameat, 100, EACCES, 1}, true},
        {"the first rename", false, false, {SysCall::kRenameat2, 1, EACCES, 1}, false},
        {"the second rename", false, false, {SysCall::kRenameat2, 2, ENOSPC, 1}, false},
        {"the rename after the exchange", false, false, {SysCall::kRenameat2, 4, EPERM, 1}, false},
        // Another start took the name first: the moves are made again from there.
        {"the first rename, raced", false, false, {SysCall::kRenameat2, 1, EEXIST, 1}, true},
        {"the rename after the exchange, raced",
         false,
         false,
         {SysCall::kRenameat2, 4, EEXIST, 1},
         true},
        {"the exchange", true, false, {SysCall::kRenameat, 100, EACCES, 1}, true},
        {"the exchange, then the log's rename",
         true,
         false,
         {SysCall::kRenameat, 3, EACCES, 1},
         false},
        {"the exchange, then the fresh log's rename",
         true,
         false,
         {SysCall::kRenameat, 4, EPERM, 1},
         true},
        {"the fresh log's create", false, true, {SysCall::kRenameat, 100, EACCES, 1}, false},
        {"the fresh log's permissions", false, false, {SysCall::kFchmod, 1, EPERM, 1}, false},
        {"the fresh log's write", false, false, {SysCall::kWrite, 1, ENOSPC, 1}, false},
        {"the check that the log may be written",
         false,
         false,
         {SysCall::kFaccessat, 1, EACCES, 1},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Before();
        unlink(kept(3).c_str());
        ASSERT_TRUE(WriteFile(log(), before[0]));
        ASSERT_TRUE(WriteFile(kept(1), before[1]));
        ASSERT_TRUE(WriteFile(kept(2), before[2]));
        if (c.refuseExchange) posix::SystemCallTable().renameat2 = &RefuseExchange;
        if (c.refuseTemporary) posix::SystemCallTable().openat = &posix::RefuseTemporaries<ENOSPC>;
        posix::ArmSystemCallFault(c.fault);
        const bool started = Start(3);
        const bool fired = posix::SystemCallFaultsFired() == 1;
        posix::RestoreSystemCalls();
        EXPECT_TRUE(started);
        EXPECT_EQ(fired, c.fault.nth != 100);
        EXPECT_EQ(ReadFile(log()), kHeader);
        EXPECT_EQ(Temporaries(), 0);
        const std::vector<std::string> now = {Contents(kept(1)), Contents(kept(2)),
                                              Contents(kept(3))};
        EXPECT_TRUE(InOrder(now, before)) << now[0] << "|" << now[1] << "|" << now[2];
        EXPECT_EQ(now == before, c.whole) << now[0] << "|" << now[1] << "|" << now[2];
    }
}

// ---- Two starts at once -------------------------------------------------------------------

// A start that stops right before its first rename, until it is told to go on: another start
// runs meanwhile, as where the log guard's exclusion was lost.
int g_stopped[2] = {-1, -1}, g_goOn[2] = {-1, -1};
bool g_stoppedOnce = false;

void StopOnce() {
    if (g_stoppedOnce) return;
    g_stoppedOnce = true;
    char c = 's';
    (void)!write(g_stopped[1], &c, 1);
    (void)!read(g_goOn[0], &c, 1);
}

int StoppingRenameat(int fromDir, const char* from, int toDir, const char* to) {
    StopOnce();
    return posix::RealSystemCalls().renameat(fromDir, from, toDir, to);
}

int StoppingRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    StopOnce();
    return posix::RealSystemCalls().renameat2(fromDir, from, toDir, to, flags);
}

// Two processes start the log at once, without the log guard between them: one stops right
// before its first move, the other starts the log whole meanwhile, then the first goes on from
// the names it examined before. No kept log is moved over another: every one is still there,
// in order, beside the two starts' own.
TEST_F(LogKeep, TwoStartsThatRaceEachOtherKeepEveryLog) {
    ASSERT_TRUE(WriteFile(log(), kHeader + "log\n"));
    ASSERT_TRUE(WriteFile(kept(1), kHeader + "one\n"));
    ASSERT_TRUE(WriteFile(kept(2), kHeader + "two\n"));
    ASSERT_EQ(pipe(g_stopped), 0);
    ASSERT_EQ(pipe(g_goOn), 0);
    std::fflush(nullptr);
    const pid_t first = fork();
    if (first == 0) {
        posix::SystemCallTable().renameat = &StoppingRenameat;
        posix::SystemCallTable().renameat2 = &StoppingRenameat2;
        _exit(Start(5) ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(g_stopped[0], &c, 1), 1) << "the first start never came to a rename";
    EXPECT_TRUE(Start(5));
    ASSERT_EQ(write(g_goOn[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    for (int fd : {g_stopped[0], g_stopped[1], g_goOn[0], g_goOn[1]}) close(fd);
    EXPECT_EQ(ReadFile(log()), kHeader);
    const std::vector<std::string> expected = {kHeader, kHeader + "log\n", kHeader + "one\n",
                                               kHeader + "two\n", "-"};
    std::vector<std::string> now;
    for (unsigned n = 1; n <= 5; ++n) now.push_back(Contents(kept(n)));
    EXPECT_EQ(now, expected);
    EXPECT_EQ(Temporaries(), 0);
}

}  // namespace
}  // namespace platform
}  // namespace qd
