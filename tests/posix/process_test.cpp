// Process services of the POSIX backend beyond the common contract (tests/contract): a path
// too long for 260 bytes, the date and time against strftime, the environment of a privileged
// process, and the no-op window services.
#include "child.h"
#include "files.h"
#include "platform/platform.h"
#include "system_call_faults.h"
#include "temp_dir.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

std::string SelfPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

class ExecutablePathDeep : public qdtest::TempDirTest {};

// What ExecutablePath gives for a buffer of the size in args[0], as "length:path" into the file
// args[1]: a copy of this runner placed in a deep folder reports its own path this way.
QD_ROLE(print_executable_path) {
    std::vector<char> buf(std::stoul(args[0]));
    const std::size_t n = ExecutablePath(buf.data(), buf.size());
    return qdtest::WriteFile(args[1], std::to_string(n) + ":" + (n != 0 ? buf.data() : "")) ? 0 : 1;
}

std::string ReportedPath(const std::string& exe, std::size_t size, const std::string& out) {
    EXPECT_EQ(qdtest::RunRole(exe, "print_executable_path", {std::to_string(size), out}), 0);
    return qdtest::ReadFile(out);
}

// A copy of this runner placed where its path is longer than 259 bytes cannot report it in
// 260 bytes: the answer is 0, not a cut path.
TEST_F(ExecutablePathDeep, PathLongerThan259BytesGivesZero) {
    std::string dir = Dir();
    while (dir.size() < 300) {
        dir += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    const std::string copy = dir + "/runner";
    qdtest::WriteFile(copy, qdtest::ReadFile(SelfPath()));
    ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
    EXPECT_EQ(ReportedPath(copy, 260, Path("out260")), "0:");
    EXPECT_EQ(ReportedPath(copy, 4096, Path("out4096")), std::to_string(copy.size()) + ":" + copy);
}

TEST(LocalDateTime, SameFieldsAsStrftime) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::time_t before = std::time(nullptr);
        char date[9], time[9];
        LocalDateTime(date, time);
        if (std::time(nullptr) != before) continue;  // crossed a second: try again
        std::tm local{};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        char expectedDate[16], expectedTime[16];
        std::strftime(expectedDate, sizeof expectedDate, "%m/%d/%y", &local);
        std::strftime(expectedTime, sizeof expectedTime, "%H:%M:%S", &local);
        EXPECT_STREQ(date, expectedDate);
        EXPECT_STREQ(time, expectedTime);
        return;
    }
    FAIL() << "the clock crossed a second on every attempt";
}

// A process that runs with more rights than the user who started it (set-user-ID, file
// capabilities: the kernel's AT_SECURE) reads nothing from the environment that user chose.
TEST(EnvironmentValue, APrivilegedProcessFindsNoVariable) {
    setenv("QD_PRIVILEGED_CASE", "1", 1);
    char buf[8];
    EXPECT_EQ(EnvironmentValue("QD_PRIVILEGED_CASE", buf, sizeof buf), 1u);
    posix::SystemCallTable().getauxval = [](unsigned long type) -> unsigned long {
        return type == AT_SECURE ? 1 : posix::RealSystemCalls().getauxval(type);
    };
    EXPECT_EQ(EnvironmentValue("QD_PRIVILEGED_CASE", buf, sizeof buf), kNoEnvironmentValue);
    EXPECT_STREQ(buf, "");
    posix::RestoreSystemCalls();
    unsetenv("QD_PRIVILEGED_CASE");
}

TEST(ProcessServices, NoSystemProfileAndNoWindows) {
    char buf[4];
    EXPECT_EQ(SystemProfileGetString("AeDebug", "Debugger", "default", buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(SystemProfileGetString("AeDebug", "Debugger", "", buf, sizeof buf), 0u);
    EXPECT_EQ(ActiveWindow(), nullptr);
    EXPECT_FALSE(WindowIsEnabled(nullptr));
    WindowEnable(nullptr, true);
}

}  // namespace
}  // namespace platform
}  // namespace qd
