// The process services both backends keep: the executable's path whole or not at all, the
// fixed shape of the local date and time, the process's id, its environment and its standard
// error, the immediate process end with its code, and the recursive lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "files.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "rules.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

using qdcontract::Rules;

TEST(ExecutablePath, IsThisProgramsFullPath) {
    char path[260];
    const std::size_t length = pf::ExecutablePath(path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(path));
    const std::string text(path);
    EXPECT_EQ(text, qdtest::ExePath());
    EXPECT_TRUE(Rules().isFullPath(text)) << text;
    const std::string suffix = std::string("qd_contract_tests") + Rules().exeSuffix;
    ASSERT_GE(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
}

// Buffers around the path's real length L: only L + 1 bytes and more hold it with its
// terminator; anything less is a failure with an empty text, never the first bytes of the path.
TEST(ExecutablePath, ThatDoesNotFitIsAFailureNotACutPath) {
    const std::string self = qdtest::ExePath();
    const std::size_t length = self.size();
    ASSERT_GT(length, 2u);
    const std::size_t sizes[] = {0, 1, 2, length - 1, length, length + 1, length + 2, 4096};
    for (std::size_t size : sizes) {
        SCOPED_TRACE("buffer of " + std::to_string(size) + " bytes for " + std::to_string(length));
        std::vector<char> buf(size + 1, '#');  // one more byte, that must stay as it is
        const std::size_t got = pf::ExecutablePath(buf.data(), size);
        EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
        if (size > length) {
            EXPECT_EQ(got, length);
            EXPECT_EQ(std::string(buf.data()), self);
        } else {
            EXPECT_EQ(got, 0u);
            if (size > 0) {
                EXPECT_EQ(buf[0], '\0');
            }
        }
    }
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
        EXPECT_EQ(pf::ExecutablePath(nullptr, size), 0u) << "no buffer, size " << size;
    }
}

bool Matches(const char* text, const char* pattern) {  // 'd' is a digit, others literal
    if (std::strlen(text) != std::strlen(pattern)) return false;
    for (std::size_t i = 0; pattern[i] != '\0'; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(LocalDateTime, MonthFirstDateAndTwentyFourHourTime) {
    char date[9];
    char time[9];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    pf::LocalDateTime(date, time);
    ASSERT_TRUE(Matches(date, "dd/dd/dd")) << std::string(date, sizeof date);
    ASSERT_TRUE(Matches(time, "dd:dd:dd")) << std::string(time, sizeof time);
    const int month = std::atoi(date), day = std::atoi(date + 3);
    EXPECT_TRUE(month >= 1 && month <= 12) << date;
    EXPECT_TRUE(day >= 1 && day <= 31) << date;
    EXPECT_LE(std::atoi(time), 23) << time;
    EXPECT_LE(std::atoi(time + 3), 59) << time;
    EXPECT_LE(std::atoi(time + 6), 60) << time;  // a leap second
}

// The second returned is the clock's, in seconds since the epoch, and the one the fields show:
// every time zone is whole minutes away, so the fields' seconds are its seconds.
TEST(LocalDateTime, ReturnsTheSecondItsFieldsShow) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        char date[9];
        char time[9];
        const std::int64_t second = pf::LocalDateTime(date, time);
        if (std::time(nullptr) != before) continue;  // crossed a second: try again
        EXPECT_EQ(second, static_cast<std::int64_t>(before));
        EXPECT_EQ(std::atoi(time + 6), static_cast<int>(second % 60)) << time;
        return;
    }
    FAIL() << "the clock crossed a second on every attempt";
}

// args: the exit code, and a file that clean-up at exit would create.
QD_ROLE(end_process) {
    static std::string marker;
    marker = args[1];
    std::atexit([] { qdtest::WriteFile(marker, "clean-up ran"); });
    pf::RealEndProcess(static_cast<unsigned>(std::stoul(args[0])));
    return 99;  // never reached
}

TEST(EndProcess, EndsAtOnceWithTheCodeAndWithoutCleanUp) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string marker = dir.File("atexit");
    for (unsigned code : {0u, 3u, 42u, 255u}) {
        SCOPED_TRACE("code " + std::to_string(code));
        qdtest::Child child(qdtest::ExePath(),
                            qdtest::RoleArgs("end_process", {std::to_string(code), marker}));
        EXPECT_EQ(child.Wait(30000), static_cast<int>(code));
        EXPECT_FALSE(qdtest::FileExists(marker));
    }
}

// args: a variable's name, a buffer's size, the file that gets "length:value", or "unset".
QD_ROLE(environment_value) {
    std::vector<char> buf(std::stoul(args[1]), '#');
    const std::size_t n = pf::EnvironmentValue(args[0].c_str(), buf.data(), buf.size());
    const std::string said =
        n == pf::kNoEnvironmentValue ? "unset" : std::to_string(n) + ":" + buf.data();
    return qdtest::WriteFile(args[2], said) ? 0 : 1;
}

// A value is read whole or not at all: one that does not fit leaves the buffer empty and says
// how long it is. A name with '=' names no variable.
TEST(EnvironmentValue, IsReadWholeOrMeasured) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const struct {
        const char* set;  // the child's variable, or none
        const char* name;
        int size;
        const char* said;
    } cases[] = {
        {"QD_CONTRACT_VALUE=hello", "QD_CONTRACT_VALUE", 64, "5:hello"},
        {"QD_CONTRACT_VALUE=hello", "QD_CONTRACT_VALUE", 6, "5:hello"},
        {"QD_CONTRACT_VALUE=hello", "QD_CONTRACT_VALUE", 5, "5:"},
        {"QD_CONTRACT_VALUE=hello", "QD_CONTRACT_VALUE", 1, "5:"},
        {"QD_CONTRACT_VALUE= a=b ", "QD_CONTRACT_VALUE", 64, "5: a=b "},
        {nullptr, "QD_CONTRACT_VALUE", 64, "unset"},
        {"QD_CONTRACT_VALUE=hello", "QD_CONTRACT_VALUE=hello", 64, "unset"},
        {"QD_CONTRACT_VALUE=hello", "", 64, "unset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set != nullptr ? c.set : "(unset)") + ", " + c.name + ", " +
                     std::to_string(c.size));
        qdtest::ChildOptions options;
        if (c.set != nullptr) options.env.push_back(c.set);
        const std::string out = dir.File("said");
        ASSERT_EQ(qdtest::RunRole(qdtest::ExePath(), "environment_value",
                                  {c.name, std::to_string(c.size), out}, options),
                  0);
        EXPECT_EQ(qdtest::ReadFile(out), c.said);
    }
}

// args: the file that gets the process's id. Then two texts on standard error.
QD_ROLE(process_id) {
    pf::WriteStandardError("one\n");
    pf::WriteStandardError("");
    pf::WriteStandardError(nullptr);
    pf::WriteStandardError("two");
    return qdtest::WriteFile(args[0], std::to_string(pf::ProcessId())) ? 0 : 1;
}

TEST(ProcessId, IsTheIdItsParentKnowsAndStandardErrorTakesTexts) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    qdtest::ChildOptions options;
    options.stderrPath = dir.File("err");
    qdtest::Child child(qdtest::ExePath(), qdtest::RoleArgs("process_id", {dir.File("id")}),
                        options);
    ASSERT_EQ(child.Wait(30000), 0);
    EXPECT_EQ(qdtest::ReadFile(dir.File("id")), std::to_string(child.pid()));
    EXPECT_EQ(qdtest::ReadFile(options.stderrPath), "one\ntwo");
}

TEST(RecursiveLock, OwnerReentersWhileOtherThreadsWait) {
    pf::RecursiveLock lock;
    pf::LockCreate(&lock);
    pf::LockAcquire(&lock);
    pf::LockAcquire(&lock);  // the same thread again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        pf::LockAcquire(&lock);
        entered = true;
        pf::LockRelease(&lock);
    });
    pf::LockRelease(&lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered) << "released once of twice, still held";
    pf::LockRelease(&lock);
    other.join();
    EXPECT_TRUE(entered);
    pf::LockDestroy(&lock);
}

}  // namespace
