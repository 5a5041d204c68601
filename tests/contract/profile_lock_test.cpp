// The profile lock, the rules both backends keep, with real processes: a read and the write made
// from it under the lock are one edit that no other process's edit undoes, and a holder killed
// while it holds the lock does not keep it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "child.h"
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Get(const std::string& ini, const std::string& key) {
    return pf::ProfileGetInt("S", key.c_str(), -1, ini.c_str());
}

bool Set(const std::string& ini, const std::string& key, int value) {
    return pf::ProfileWriteString("S", key.c_str(), std::to_string(value).c_str(), ini.c_str());
}

// Waits until path exists, for a few seconds at most.
bool AppearsSoon(const std::string& path) {
    for (int i = 0; i < 3000 && !qdtest::FileExists(path); ++i) SleepMs(10);
    return qdtest::FileExists(path);
}

class ProfileLock : public qdtest::TempDirTest {
protected:
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
};

}  // namespace

// args: profile, own key, rounds. Each round is one edit under the lock: the shared counter and
// this process's own key each read and written one higher.
QD_ROLE(count_under_profile_lock) {
    const std::string& ini = args[0];
    for (int round = 0; round < std::stoi(args[2]); ++round) {
        pf::ProfileLockHandle lock = pf::ProfileLock(ini.c_str());
        if (lock == nullptr) return 2;
        const int total = Get(ini, "total"), own = Get(ini, args[1]);
        const bool written = Set(ini, "total", total + 1) && Set(ini, args[1], own + 1);
        pf::ProfileUnlock(lock);
        if (!written) return 3;
    }
    return 0;
}

TEST_F(ProfileLock, EditsOfTwoProcessesNeverUndoEachOther) {
    constexpr int kRounds = 30;
    qdtest::WriteFile(ini(), "[S]\r\ntotal=0\r\na=0\r\nb=0\r\n");
    const std::string rounds = std::to_string(kRounds);
    qdtest::Child a(qdtest::ExePath(),
                    qdtest::RoleArgs("count_under_profile_lock", {ini(), "a", rounds}));
    qdtest::Child b(qdtest::ExePath(),
                    qdtest::RoleArgs("count_under_profile_lock", {ini(), "b", rounds}));
    EXPECT_EQ(a.Wait(120000), 0);
    EXPECT_EQ(b.Wait(120000), 0);
    EXPECT_EQ(Get(ini(), "a"), kRounds);
    EXPECT_EQ(Get(ini(), "b"), kRounds);
    EXPECT_EQ(Get(ini(), "total"), 2 * kRounds) << "an edit undid the other process's";
}

// args: profile, file to create once the lock is held. Holds it until killed.
QD_ROLE(hold_profile_lock) {
    if (pf::ProfileLock(args[0].c_str()) == nullptr) return 2;
    qdtest::WriteFile(args[1], "");
    for (;;) SleepMs(1000);
}

// args: profile, key, file to create once written.
QD_ROLE(write_profile_key) {
    if (!Set(args[0], args[1], 1)) return 2;
    qdtest::WriteFile(args[2], "");
    return 0;
}

// A holder killed while it holds the lock does not keep it: the next process has the lock at
// once, and really holds it, since a third process's write waits for it.
TEST_F(ProfileLock, AHolderKilledWhileHoldingDoesNotKeepIt) {
    qdtest::WriteFile(ini(), "[S]\r\nk=0\r\n");
    const std::string held = Path("held"), written = Path("written");
    qdtest::Child holder(qdtest::ExePath(), qdtest::RoleArgs("hold_profile_lock", {ini(), held}));
    ASSERT_TRUE(AppearsSoon(held));
    holder.Kill();
    holder.Wait();

    pf::ProfileLockHandle lock = pf::ProfileLock(ini().c_str());
    ASSERT_NE(lock, nullptr);
    qdtest::Child writer(qdtest::ExePath(),
                         qdtest::RoleArgs("write_profile_key", {ini(), "w", written}));
    SleepMs(500);
    EXPECT_FALSE(qdtest::FileExists(written)) << "a write went past the lock";
    pf::ProfileUnlock(lock);
    EXPECT_EQ(writer.Wait(60000), 0);
    EXPECT_EQ(Get(ini(), "w"), 1);
}

// The lock may be taken again by the thread that holds it, and given back as often.
TEST_F(ProfileLock, TheHolderMayTakeItAgain) {
    qdtest::WriteFile(ini(), "[S]\r\nk=0\r\n");
    pf::ProfileLockHandle outer = pf::ProfileLock(ini().c_str());
    pf::ProfileLockHandle inner = pf::ProfileLock(ini().c_str());
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(Set(ini(), "k", 1));  // each write takes it once more
    pf::ProfileUnlock(inner);
    const std::string written = Path("written");
    qdtest::Child writer(qdtest::ExePath(),
                         qdtest::RoleArgs("write_profile_key", {ini(), "w", written}));
    SleepMs(300);
    EXPECT_FALSE(qdtest::FileExists(written)) << "the outer hold was given back too early";
    pf::ProfileUnlock(outer);
    EXPECT_EQ(writer.Wait(60000), 0);
    EXPECT_EQ(Get(ini(), "k"), 1);
}
