// A process killed at each step of a profile rewrite (the backend's fault countdown places the
// SIGKILL) leaves the profile exactly as it was before the rewrite or exactly as it is after it,
// never cut or half written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "platform/posix/profile_faults.h"
#include "profile/profile_template.h"
#include "stress_support.h"

namespace {

const char kOld[] = "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=1\r\n";
const char kNew[] = "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=2\r\n";

}  // namespace

// args: "mode" (rewrite one key of an existing profile) or "template" (create the profile),
// then the step to die at.
QD_ROLE(rewrite_crash) {
    const bool mode = args[0] == "mode";
    if (mode && !QDDebugInit(false)) return 2;
    qd::platform::posix::SetProfileRewriteFaultCountdown(std::stoi(args[1]));
    if (mode)
        QDDebugSetAssertMode(2);
    else
        QDDebugInit(false);
    return 0;  // not reached while the countdown is on
}

TEST(ProfileCrash, AKilledRewriteLeavesTheOldOrTheNewProfileWhole) {
    const std::string created = std::string("[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate;
    for (const char* what : {"mode", "template"}) {
        for (int step = 1; step <= qd::platform::posix::kProfileRewriteSteps; ++step) {
            SCOPED_TRACE(std::string(what) + " step " + std::to_string(step));
            qdstress::Place place = qdstress::MakePlace("crash", {});
            const bool mode = std::string(what) == "mode";
            if (mode)
                qdtest::WriteFile(place.ini(), kOld);
            else
                qdtest::RemoveFile(place.ini());
            EXPECT_EQ(qdtest::RunRole(place.exe, "rewrite_crash", {what, std::to_string(step)}),
                      128 + 9);
            // Only the last step, after the rename, shows the new text.
            const bool renamed = step == qd::platform::posix::kProfileRewriteSteps;
            if (mode) {
                EXPECT_EQ(qdtest::ReadFile(place.ini()), renamed ? kNew : kOld);
            } else {
                EXPECT_EQ(qdtest::FileExists(place.ini()), renamed);
                if (renamed) {
                    EXPECT_EQ(qdtest::ReadFile(place.ini()), created);
                }
            }
        }
    }
}
