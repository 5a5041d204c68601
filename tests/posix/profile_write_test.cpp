// Writing profiles: byte-exact results, untouched lines kept, atomic replacement under a crash
// at every step, refusals where the file may not be written or is not a regular file, the
// rewrite in place in a read-only folder, leftovers of killed rewrites, and the profile lock
// that makes every write one read-modify-write across processes.
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "lock_slots.h"
#include "platform/platform.h"
#include "platform/posix/locks/lock_object.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qd {
namespace platform {
namespace {

using qdtest::ReadFile;
using qdtest::TempDirTest;
using qdtest::WriteFile;

class ProfileWrite : public TempDirTest {
protected:
    void TearDown() override {
        posix::RestoreSystemCalls();
        TempDirTest::TearDown();
    }
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
};

std::vector<std::string> g_temporaries;  // the temporaries a rewrite created, in order

// Removes every temporary of a rewrite in dir.
void RemoveTemporaries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d))
        if (std::strstr(e->d_name, ".qdtmp.") != nullptr) unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
}

// Dates a file two minutes back, as a temporary left by a rewrite killed that long ago.
void MakeOld(const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const char kSectionText[] =
    ";Enable/Disable Diagnostic engine\r\n"
    "DIAGNOSTIC_ENABLE=0\r\n"
    "\r\n"
    ";Assert modes\r\n"
    "DIAGNOSTIC_MODE=1\r\n"
    "\r\n";

struct SectionCase {
    const char* what;
    const char* before;
    const char* text;
    const char* after;
};

const SectionCase kSectionCases[] = {
    {"body replaced, other sections kept byte for byte",
     "; head\n[A]\nx = 1\n\n[diagnostic_options]\nold=1\n;old comment\n\n[B]\r\n y=2 \r\n",
     "new=2\r\n", "; head\n[A]\nx = 1\n\n[diagnostic_options]\nnew=2\r\n[B]\r\n y=2 \r\n"},
    {"section appended to a file without final newline", "[A]\nx=1", "k=v\r\n",
     "[A]\nx=1\r\n[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"unterminated header at the end", "[A]\n[DIAGNOSTIC_OPTIONS]", "k=v\r\n",
     "[A]\n[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"unterminated text gets its line end", "", "k=v", "[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"only the first duplicate is replaced",
     "[DIAGNOSTIC_OPTIONS]\na=1\n[DIAGNOSTIC_OPTIONS]\nb=2\n", "c=3\r\n",
     "[DIAGNOSTIC_OPTIONS]\nc=3\r\n[DIAGNOSTIC_OPTIONS]\nb=2\n"},
    {"UTF-8 mark kept", "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\na=1\r\n", "b=2\r\n",
     "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\nb=2\r\n"},
};

TEST_F(ProfileWrite, SectionReplacesOnlyItsBody) {
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.what);
        WriteFile(ini(), c.before);
        ASSERT_TRUE(ProfileWriteSection("DIAGNOSTIC_OPTIONS", c.text, ini().c_str()));
        EXPECT_EQ(ReadFile(ini()), c.after);
    }
}

struct KeyCase {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* after;
};

const KeyCase kKeyCases[] = {
    {"line replaced in place", "; c\n[S]\n  K = old ; x\nB=2\n[T]\nK=9\n", "s", "K",
     "; c\n[S]\nK=v\r\nB=2\n[T]\nK=9\n"},
    {"appended after the last line of the section", "[S]\r\nA=1\r\n;note\r\n\r\n[T]\r\nK=9\r\n",
     "S", "K", "[S]\r\nA=1\r\n;note\r\nK=v\r\n\r\n[T]\r\nK=9\r\n"},
    {"appended after an unterminated last line", "[S]\nA=1", "S", "K", "[S]\nA=1\r\nK=v\r\n"},
    {"appended to an empty section", "[S]\n\n[T]\n", "S", "K", "[S]\nK=v\r\n\n[T]\n"},
    {"new section at the end", "[T]\nx=1\n", "S", "K", "[T]\nx=1\n[S]\r\nK=v\r\n"},
    {"first of duplicate keys", "[S]\nk=1\nk=2\n", "S", "K", "[S]\nK=v\r\nk=2\n"},
    {"key without equals replaced", "[S]\nK\nz=1\n", "S", "K", "[S]\nK=v\r\nz=1\n"},
    {"long lines and junk kept",
     "\x01\xFE junk\n[S]\nx="
     "0123456789"
     "\n\xFF\n",
     "S", "K", "\x01\xFE junk\n[S]\nx=0123456789\n\xFF\nK=v\r\n"},
};

TEST_F(ProfileWrite, StringKeepsEveryOtherLine) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        unlink(ini().c_str());
        if (c.before != nullptr) WriteFile(ini(), c.before);
        ASSERT_TRUE(ProfileWriteString(c.section, c.key, "v", ini().c_str()));
        EXPECT_EQ(ReadFile(ini()), c.after);
    }
}

TEST_F(ProfileWrite, HundredKilobyteLineAndNulBytesSurviveARewrite) {
    const std::string big =
        "[S]\nx=" + std::string(100 * 1024, 'y') + "\n" + std::string("n=\0\0\n", 5) + "[T]\nk=1\n";
    WriteFile(ini(), big);
    ASSERT_TRUE(ProfileWriteString("T", "k", "2", ini().c_str()));
    EXPECT_EQ(ReadFile(ini()), big.substr(0, big.size() - 4) + "k=2\r\n");
}

TEST_F(ProfileWrite, BadNamesAndValuesAreRefused) {
    WriteFile(ini(), "[S]\nk=1\n");
    EXPECT_FALSE(ProfileWriteString("S", "k", "1\r\n[X]", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "a=b", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "  ", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S]", "k", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "k", nullptr, ini().c_str()));
    EXPECT_FALSE(ProfileWriteSection("S", nullptr, ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "k", "1", nullptr));
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=1\n");
}

TEST_F(ProfileWrite, RewriteKeepsPermissions) {
    WriteFile(ini(), "[S]\nk=1\n");
    ASSERT_EQ(chmod(ini().c_str(), 0640), 0);
    ASSERT_TRUE(ProfileWriteString("S", "k", "2", ini().c_str()));
    struct stat st;
    ASSERT_EQ(stat(ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What another user may plant at the profile's name, other than a link (the link rule has its
// own table in shared_folder_test.cpp): each is refused as it is, never opened so that it could
// block, and nothing is written anywhere else.
TEST_F(ProfileWrite, ASpecialFileAtTheNameIsRefused) {
    const std::string target = Path("target.ini");
    const std::string missingTarget = Path("missing.ini");
    struct Plant {
        const char* what;
        int (*make)(const std::string& name, const std::string& target, const std::string& missing);
    };
    const Plant plants[] = {
        {"FIFO", [](const std::string& n, const std::string&,
                    const std::string&) { return mkfifo(n.c_str(), 0666); }},
        {"folder", [](const std::string& n, const std::string&,
                      const std::string&) { return mkdir(n.c_str(), 0755); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        WriteFile(target, "[S]\nk=1\n");
        ASSERT_EQ(plant.make(ini(), target, missingTarget), 0);
        int status = qdtest::RunInChild([&] {
            alarm(20);  // a FIFO must not hang any of them
            int wrote = 0;
            wrote += ProfileWriteString("S", "k", "2", ini().c_str()) ? 1 : 0;
            wrote += ProfileWriteSection("S", "k=3\r\n", ini().c_str()) ? 1 : 0;
            if (ProfileGetInt("S", "k", -1, ini().c_str()) != -1) return 10;
            char buf[16];
            if (ProfileGetSection("S", buf, sizeof buf, ini().c_str()) != 0) return 11;
            return wrote;
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
        EXPECT_EQ(ReadFile(target), "[S]\nk=1\n");
        EXPECT_NE(access(missingTarget.c_str(), F_OK), 0);
        struct stat st;
        ASSERT_EQ(lstat(ini().c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "the plant is left as it is";
        if (S_ISDIR(st.st_mode)) {
            rmdir(ini().c_str());
        } else {
            unlink(ini().c_str());
        }
    }
}

// A child killed right before each system call of the rewrite in turn leaves the old profile
// until the rename and the new one from then on, never anything in between.
TEST_F(ProfileWrite, CrashAtAnyStepLeavesOldOrNewProfileWhole) {
    const std::string old = "[DIAGNOSTIC_OPTIONS]\r\n" + std::string(kSectionText) + ";" +
                            std::string(8192, '-') + "\r\n";
    std::string expectedNew = old;
    expectedNew.replace(expectedNew.find("DIAGNOSTIC_ENABLE=0"), 19, "DIAGNOSTIC_ENABLE=1");
    bool renamed = false;
    // One rewrite killed before its nth system call, from the old profile: its status.
    auto round = [&](int nth) {
        WriteFile(ini(), old);
        EXPECT_EQ(chmod(ini().c_str(), 0640), 0);
        // The temporary a killed round left is too young to be removed by the next rewrite: it
        // goes here, so that every round makes the same calls.
        RemoveTemporaries(Dir());
        return qdtest::RunInChild([&] {
            posix::ArmSystemCallFault({posix::SysCall::kAny, nth, posix::kKillProcess});
            return ProfileWriteString("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_ENABLE", "1", ini().c_str())
                       ? 0
                       : 1;
        });
    };
    auto killed = [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; };
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed before system call " + std::to_string(nth));
        ASSERT_LT(nth, 200) << "the countdown never outlasted the rewrite";
        int status = round(nth);
        // A round that crossed a second looks at the lock's name once more, which moves its
        // later calls one number on: the same death may then come before the rename that the
        // round before had passed. Such a round is run again; a rewrite that really puts the
        // old profile back after the new one does so every time.
        for (int again = 0;
             again < 2 && renamed && killed(status) && ReadFile(ini()) != expectedNew; ++again) {
            status = round(nth);
        }
        const bool crashed = killed(status);
        if (!crashed) {
            ASSERT_TRUE(qdtest::ExitedWith(status, 0));
        }
        const std::string now = ReadFile(ini());
        if (now == expectedNew) {
            renamed = true;
        } else {
            EXPECT_EQ(now, old);
            EXPECT_FALSE(renamed) << "the old profile came back after the new one";
        }
        struct stat st;
        ASSERT_EQ(stat(ini().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_ENABLE", -1, ini().c_str()),
                  now == expectedNew ? 1 : 0);
        if (!crashed) {
            EXPECT_TRUE(renamed);
            break;
        }
    }
}

TEST_F(ProfileWrite, DirectoryInPlaceOfTheFileFails) {
    ASSERT_EQ(mkdir(ini().c_str(), 0700), 0);
    EXPECT_FALSE(ProfileWriteString("S", "k", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteSection("S", "k=1\r\n", ini().c_str()));
}

// Permissions are checked as an ordinary user: root may write anything. A profile that may
// not be written is left alone, and so is a folder that may not be written when there is no
// profile yet; a writable profile in a read-only folder is rewritten in place.
TEST_F(ProfileWrite, UnwritableFileOrFolder) {
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    const std::string readOnlyFile = Path("readonly.ini");
    WriteFile(readOnlyFile, "[S]\nk=1\n");
    ASSERT_EQ(chmod(readOnlyFile.c_str(), 0444), 0);
    const std::string folder = Path("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string inLockedFolder = folder + "/QDDIAGNOSTIC.INI";
    WriteFile(inLockedFolder, "; kept\n[S]\nk=1\nlong=" + std::string(300, 'x') + "\n");
    ASSERT_EQ(chmod(inLockedFolder.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string missingInLockedFolder = folder + "/missing.ini";
    struct stat before;
    ASSERT_EQ(stat(inLockedFolder.c_str(), &before), 0);

    int status = qdtest::RunUnprivileged([&] {
        int wrong = 0;
        for (const std::string& f : {readOnlyFile, missingInLockedFolder}) {
            wrong += ProfileWriteString("S", "k", "2", f.c_str()) ? 1 : 0;
            wrong += ProfileWriteSection("S", "k=2\r\n", f.c_str()) ? 1 : 0;
        }
        wrong += ProfileWriteString("S", "k", "2", inLockedFolder.c_str()) ? 0 : 1;
        wrong += ProfileWriteString("S", "long", "", inLockedFolder.c_str()) ? 0 : 1;
        wrong += ProfileWriteString("T", "n", "3", inLockedFolder.c_str()) ? 0 : 1;
        return wrong;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(readOnlyFile), "[S]\nk=1\n");
    EXPECT_NE(access(missingInLockedFolder.c_str(), F_OK), 0);
    // Shorter and then longer than before, and still the same file: nothing of the old bytes
    // is left over at its end.
    EXPECT_EQ(ReadFile(inLockedFolder), "; kept\n[S]\nk=2\r\nlong=\r\n[T]\r\nn=3\r\n");
    struct stat after;
    ASSERT_EQ(stat(inLockedFolder.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
}

// A rewrite that was killed leaves its temporary file behind; the next rewrite removes it, and
// only what is a leftover of this user's rewrites of this profile: never one that another
// rewrite may still be writing (changed within the last minute, or locked by its writer), even
// where the profile lock no longer keeps the two rewrites apart.
TEST_F(ProfileWrite, TheNextRewriteRemovesLeftTemporaries) {
    WriteFile(ini(), "[S]\nk=1\n");
    const std::string left = ini() + ".qdtmp.0123456789abcdef";
    const std::string otherProfiles = Path("OTHER.INI.qdtmp.0123456789abcdef");
    const std::string notOurs = ini() + ".qdtmp.keep";
    const std::string folderOfThatName = ini() + ".qdtmp.fedcba9876543210";
    // Being written: changed within the last minute, or still locked by the rewrite writing it.
    const std::string young = ini() + ".qdtmp.0000000000000001";
    const std::string locked = ini() + ".qdtmp.0000000000000002";
    for (const std::string& f : {left, otherProfiles, notOurs, young, locked}) WriteFile(f, "half");
    ASSERT_EQ(mkdir(folderOfThatName.c_str(), 0755), 0);
    for (const std::string& f : {left, otherProfiles, notOurs, locked}) MakeOld(f);
    const int writer = open(locked.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &lock), 0);
    std::string othersTemporary;
    if (geteuid() == 0) {
        othersTemporary = ini() + ".qdtmp.00000000000000aa";
        WriteFile(othersTemporary, "theirs");
        MakeOld(othersTemporary);
        ASSERT_EQ(chown(othersTemporary.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(ProfileWriteString("S", "k", "2", ini().c_str()));
    EXPECT_NE(access(left.c_str(), F_OK), 0);
    for (const std::string& kept : {otherProfiles, notOurs, folderOfThatName, young, locked})
        EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
    close(writer);
    if (!othersTemporary.empty()) {
        EXPECT_EQ(ReadFile(othersTemporary), "theirs") << "another user's file";
    }
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=2\r\n");
}

std::atomic<int> g_listed{0};  // entries the rewrites read from folder listings

// A setter costs the same in a crowded folder as in an empty one: the folder is listed for
// leftovers by the first rewrite of a process only, in a fresh process each time, and never
// again by the rewrites after it, however many files lie beside the profile.
TEST_F(ProfileWrite, ASetterListsTheFolderOncePerProcess) {
    WriteFile(ini(), "[S]\nk=0\n");
    for (int i = 0; i < 2000; ++i) WriteFile(Path("crowd." + std::to_string(i)), "");
    for (int process = 0; process < 2; ++process) {
        SCOPED_TRACE("process " + std::to_string(process));
        const int status = qdtest::RunInChild([&] {
            posix::SystemCallTable().readdir = [](DIR* d) {
                ++g_listed;
                return posix::RealSystemCalls().readdir(d);
            };
            EXPECT_TRUE(ProfileWriteString("S", "k", "1", ini().c_str()));
            EXPECT_GT(g_listed.load(), 2000) << "the first rewrite removes leftovers";
            g_listed = 0;
            for (int i = 2; i < 12; ++i)
                EXPECT_TRUE(ProfileWriteString("S", "k", std::to_string(i).c_str(), ini().c_str()));
            EXPECT_EQ(g_listed.load(), 0) << "a later rewrite listed the folder";
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    }
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=11\r\n");
}

// The temporary's name cannot be guessed: two rewrites never use the same one.
TEST_F(ProfileWrite, TemporaryNamesAreUnpredictable) {
    WriteFile(ini(), "[S]\nk=1\n");
    g_temporaries.clear();
    posix::SystemCallTable().openat = [](int dirfd, const char* path, int flags, mode_t mode) {
        if (std::strstr(path, ".qdtmp.") != nullptr) g_temporaries.push_back(path);
        return posix::RealSystemCalls().openat(dirfd, path, flags, mode);
    };
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ProfileWriteString("S", "k", "x", ini().c_str()));
    posix::RestoreSystemCalls();
    ASSERT_EQ(g_temporaries.size(), 8u);
    for (const std::string& t : g_temporaries) {
        const std::string suffix = t.substr(std::string("QDDIAGNOSTIC.INI").size());
        EXPECT_EQ(suffix.size(), std::string(".qdtmp.").size() + 16) << suffix;
        EXPECT_EQ(std::count(g_temporaries.begin(), g_temporaries.end(), t), 1) << t;
    }
}

// A read, a change and the write made from it are one edit while the lock is held: another
// process's write of a different key waits, and lands after it.
TEST_F(ProfileWrite, AnEditUnderTheProfileLockIsOneReadModifyWrite) {
    WriteFile(ini(), "[S]\na=0\nb=0\n");
    ProfileLockHandle lock = ProfileLock(ini().c_str());
    ASSERT_NE(lock, nullptr);
    const int a = ProfileGetInt("S", "a", -1, ini().c_str());
    qdtest::ForkedHolder other([&] { return ProfileWriteString("S", "b", "1", ini().c_str()); });
    EXPECT_FALSE(other.WaitReady(300)) << "the other process wrote while the lock was held";
    ASSERT_TRUE(ProfileWriteString("S", "a", std::to_string(a + 1).c_str(), ini().c_str()));
    ProfileUnlock(lock);
    EXPECT_TRUE(other.WaitReady());
    EXPECT_EQ(ReadFile(ini()), "[S]\na=1\r\nb=1\r\n");
}

// Two processes setting different keys, many times at once: neither undoes the other.
TEST_F(ProfileWrite, WritersOfDifferentKeysNeverUndoEachOther) {
    constexpr int kRounds = 100;
    WriteFile(ini(), "[S]\na=0\nb=0\n");
    std::vector<std::unique_ptr<qdtest::ForkedHolder>> writers;
    for (const char* key : {"a", "b"}) {
        writers.emplace_back(new qdtest::ForkedHolder([&, key] {
            for (int i = 1; i <= kRounds; ++i)
                if (!ProfileWriteString("S", key, std::to_string(i).c_str(), ini().c_str()))
                    return false;
            return true;
        }));
    }
    for (auto& w : writers) EXPECT_TRUE(w->WaitReady(60000));
    EXPECT_EQ(ProfileGetInt("S", "a", -1, ini().c_str()), kRounds);
    EXPECT_EQ(ProfileGetInt("S", "b", -1, ini().c_str()), kRounds);
}

// The profile lock in the child of a fork: held by another thread of the parent, it keeps the
// child out only until that thread gives it back; held by the forking thread, the child goes
// on holding the turn as often, releases it as often, and then takes and gives it as usual.
TEST_F(ProfileWrite, TheProfileLockIsUsableInAForkedChild) {
    WriteFile(ini(), "[S]\nk=0\n");
    std::atomic<bool> taken{false}, release{false};
    std::thread holder([&] {
        ProfileLockHandle lock = ProfileLock(ini().c_str());
        taken = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ProfileUnlock(lock);
    });
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        qdtest::ForkedHolder child(
            [&] { return ProfileWriteString("S", "k", "1", ini().c_str()); });
        EXPECT_FALSE(child.WaitReady(200));
        EXPECT_EQ(ReadFile(ini()), "[S]\nk=0\n")
            << "the child wrote while the parent held the lock";
        release = true;
        holder.join();
        EXPECT_TRUE(child.WaitReady());
        EXPECT_EQ(ReadFile(ini()), "[S]\nk=1\r\n");
    }

    // The other processes' lock stays the parent's: the child takes it once the parent is done.
    ProfileLockHandle outer = ProfileLock(ini().c_str());
    ProfileLockHandle inner = ProfileLock(ini().c_str());
    qdtest::ForkedHolder child([&] {
        ProfileUnlock(inner);
        ProfileUnlock(outer);
        return ProfileWriteString("S", "k", "2", ini().c_str());
    });
    ProfileUnlock(inner);
    ProfileUnlock(outer);
    EXPECT_TRUE(child.WaitReady());
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=2\r\n");
}

// ---- Another user's lock, and the lock object removed -----------------------------------------

// Where the profile lock has no object of ours (here: no room for one), it is a lock on the
// profile itself. Another user who may read the profile can hold a read lock on it for as long as
// they like: every write of the owner still goes through, at once, and no reader of ours is
// held up either.
TEST_F(ProfileWrite, AnotherUsersReadLockNeverRefusesNorHoldsUpAWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    QD_IN_CHILD();  // a fresh process, whose profile lock has no object yet
    alarm(30);
    const std::string noRoom = "/LOCK_QDDIAGNOSTIC_INI";
    posix::RefuseOpensUnder("/run/qddebugapi" + noRoom, ENOSPC);
    WriteFile(ini(), "[S]\nk=0\n");
    ASSERT_EQ(chmod(ini().c_str(), 0644), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
    qdtest::ForkedHolder reader([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return false;
        const int fd = open(ini().c_str(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(reader.WaitReady());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(ProfileWriteString("S", "k", std::to_string(i).c_str(), ini().c_str()));
        EXPECT_EQ(ProfileGetInt("S", "k", -1, ini().c_str()), i);
    }
    EXPECT_TRUE(ProfileWriteSection("T", "n=1\r\n", ini().c_str()));
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=3\r\n[T]\r\nn=1\r\n");
}

// args: profile, key prefix, keys, pause in ms, wait first in ms. Sets each key, one write each.
QD_ROLE(key_writer) {
    alarm(60);
    qdtest::WriteFile(args[0] + ".started." + args[1], "");
    usleep(static_cast<useconds_t>(std::stoi(args[4])) * 1000);
    for (int i = 1; i <= std::stoi(args[2]); ++i) {
        if (!ProfileWriteString("S", (args[1] + std::to_string(i)).c_str(), "1", args[0].c_str()))
            return 2;
        usleep(static_cast<useconds_t>(std::stoi(args[3])) * 1000);
    }
    return 0;
}

// args: profile. In a mount namespace of its own, with root's lock object folder private to it,
// so that no other program of the machine is touched: an older process writes on while the
// profile lock's object is removed under it (as the login manager removes a user's shared memory
// at the last logout), and a newer one starts and writes too. No key of either is lost.
QD_ROLE(profile_object_removed) {
    const std::string ini = args[0];
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run/qddebugapi", "tmpfs", 0, "mode=0700") != 0)
        return 77;
    qdtest::Child older(qdtest::ExePath(),
                        qdtest::RoleArgs("key_writer", {ini, "a", "300", "5", "0"}));
    while (!qdtest::FileExists(ini + ".started.a") && !older.Ended()) usleep(5000);
    usleep(200 * 1000);
    if (unlink("/run/qddebugapi/LOCK_QDDIAGNOSTIC_INI") != 0) return 3;
    // The newer one writes once the older one has surely looked at the name again.
    qdtest::Child newer(qdtest::ExePath(),
                        qdtest::RoleArgs("key_writer", {ini, "b", "150", "0", "1200"}));
    if (older.Wait(60000) != 0 || newer.Wait(60000) != 0) return 4;
    int missing = 0;
    for (const auto& [prefix, keys] : {std::pair<const char*, int>{"a", 300}, {"b", 150}})
        for (int i = 1; i <= keys; ++i)
            missing += ProfileGetInt("S", (prefix + std::to_string(i)).c_str(), 0, ini.c_str()) == 1
                           ? 0
                           : 1;
    return missing == 0 ? 0 : 10 + (missing < 50 ? missing : 50);
}

TEST_F(ProfileWrite, ALockObjectRemovedUnderARunningWriterIsFoundAgainByOldAndNew) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    WriteFile(ini(), "[S]\n");
    const int status = qdtest::RunRole(qdtest::ExePath(), "profile_object_removed", {ini()});
    if (status == 77) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(status, 0) << "10 + the keys lost\n" << ReadFile(ini());
}

// A rewrite that stops right before it renames its temporary over the profile, until it is told
// to go on, so that another process's rewrite comes in between.
int g_stopped[2] = {-1, -1}, g_goOn[2] = {-1, -1};
bool g_stoppedOnce = false;

void StopBeforeTheTemporarysRename(const char* from) {
    if (g_stoppedOnce || std::strstr(from, ".qdtmp.") == nullptr) return;
    g_stoppedOnce = true;
    char c = 's';
    (void)!write(g_stopped[1], &c, 1);
    (void)!read(g_goOn[0], &c, 1);
}

int StoppingRenameat(int fromDir, const char* from, int toDir, const char* to) {
    StopBeforeTheTemporarysRename(from);
    return posix::RealSystemCalls().renameat(fromDir, from, toDir, to);
}

int StoppingRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    StopBeforeTheTemporarysRename(from);
    return posix::RealSystemCalls().renameat2(fromDir, from, toDir, to, flags);
}

// Two processes set different keys at once while the profile lock cannot keep them apart (its
// object was removed between the two: the one that stopped holds the old object, the other
// makes a new one). The one that read first writes last: its rewrite finds that the file it
// replaced is not the one it read, gives it its name back and makes its edit again from it, so
// that both keys are set.
TEST_F(ProfileWrite, ARewriteThatAnotherCameBetweenMakesItsEditAgain) {
    WriteFile(ini(), "[S]\r\na=0\r\nb=0\r\n");
    const int status = qdtest::RunInChild([&] {
        const bool ownObjects = qdtest::UseOwnLockObjects();
        if (pipe(g_stopped) != 0 || pipe(g_goOn) != 0) return 90;
        std::fflush(nullptr);
        const pid_t first = fork();
        if (first == 0) {
            posix::SystemCallTable().renameat = &StoppingRenameat;
            posix::SystemCallTable().renameat2 = &StoppingRenameat2;
            _exit(ProfileWriteString("S", "a", "1", ini().c_str()) ? 0 : 1);
        }
        char c = 0;
        EXPECT_EQ(read(g_stopped[0], &c, 1), 1) << "the first rewrite never came to its rename";
        // Without objects of its own the second waits for the first one's hold a bounded time.
        char object[posix::kLockObjectPathSize];
        if (ownObjects && posix::LockObjectPath("LOCK_QDDIAGNOSTIC_INI", object, sizeof object))
            unlink(object);
        EXPECT_TRUE(ProfileWriteString("S", "b", "2", ini().c_str()));
        EXPECT_EQ(write(g_goOn[1], "g", 1), 1);
        int firstStatus = 0;
        EXPECT_EQ(waitpid(first, &firstStatus, 0), first);
        EXPECT_TRUE(qdtest::ExitedWith(firstStatus, 0));
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    EXPECT_EQ(ReadFile(ini()), "[S]\r\na=1\r\nb=2\r\n");
    DIR* d = opendir(Dir().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        EXPECT_EQ(std::strstr(e->d_name, ".qdtmp."), nullptr) << e->d_name;
    closedir(d);
}

}  // namespace
}  // namespace platform
}  // namespace qd
