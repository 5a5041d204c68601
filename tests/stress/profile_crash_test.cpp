// A process killed right before each system call of a profile rewrite in turn (the backend's
// system-call countdown places the SIGKILL) leaves the profile exactly as it was before the
// rewrite or exactly as it is after it, never cut or half written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "profile/profile_template.h"
#include "stress_support.h"
#include "system_call_faults.h"

namespace {

const char kOld[] = "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=1\r\n";
const char kNew[] = "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=2\r\n";

}  // namespace

// args: "mode" (rewrite one key of an existing profile) or "template" (create the profile),
// then the system call to die at, counted from here.
QD_ROLE(rewrite_crash) {
    namespace posix = qd::platform::posix;
    const bool mode = args[0] == "mode";
    if (mode && !QDDebugInit(false)) return 2;
    posix::ArmSystemCallFault({posix::SysCall::kAny, std::stoi(args[1]), posix::kKillProcess});
    if (mode)
        QDDebugSetAssertMode(2);
    else
        QDDebugInit(false);
    return 0;  // reached only when the countdown outlasts the rewrite
}

TEST(ProfileCrash, AKilledRewriteLeavesTheOldOrTheNewProfileWhole) {
    const std::string created = std::string("[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate;
    for (const char* what : {"mode", "template"}) {
        const bool mode = std::string(what) == "mode";
        const std::string before = mode ? kOld : "";
        const std::string after = mode ? kNew : created;
        // Once the rename has shown the new profile, every later death must show it too.
        bool renamed = false;
        int deaths = 0;
        // One death at the nth system call, in a fresh place: the profile as the child left it,
        // and whether there is one at all.
        auto dieAt = [&](int nth, int* code, bool* exists) {
            qdstress::Place place = qdstress::MakePlace("crash", {});
            if (mode)
                qdtest::WriteFile(place.ini(), kOld);
            else
                qdtest::RemoveFile(place.ini());
            *code = qdtest::RunRole(place.exe, "rewrite_crash", {what, std::to_string(nth)});
            *exists = qdtest::FileExists(place.ini());
            return *exists ? qdtest::ReadFile(place.ini()) : "";
        };
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(what) + ", killed before system call " + std::to_string(nth));
            ASSERT_LT(nth, 1000) << "the countdown never outlasted the rewrite";
            int code = 0;
            bool exists = false;
            std::string now = dieAt(nth, &code, &exists);
            // A child whose run crossed a second looks at the lock's name once more, which moves
            // its later calls one number on: the same death may then come before the rename that
            // an earlier child had passed. Such a child is run again; a rewrite that really puts
            // the old profile back after the new one does so every time.
            for (int again = 0; again < 2 && renamed && code != 0 && now != after; ++again) {
                now = dieAt(nth, &code, &exists);
            }
            if (code == 0) {
                EXPECT_EQ(now, after);
                break;
            }
            ASSERT_EQ(code, 128 + 9);
            ++deaths;
            if (now == after) {
                renamed = true;
            } else {
                EXPECT_EQ(now, before);
                EXPECT_FALSE(renamed) << "the old profile came back after the new one";
            }
            if (!mode) {
                EXPECT_EQ(exists, now == after);
            }
        }
        // Deaths before the rename and after it: the countdown went through the whole rewrite.
        EXPECT_TRUE(renamed) << what;
        EXPECT_GT(deaths, 5) << what;
    }
}
