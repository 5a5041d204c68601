// A whole test suite in one log: thousands of short processes of one program, several at once,
// each starting the log by appending to it and logging one assertion, configured by their
// environment alone (QDDIAGNOSTIC_*) over a profile that says the engine is off. Every message
// is found exactly once across the log and its kept logs, each start names its process, no file
// grows far past the size at which a start keeps the log, the history holds no more logs than
// asked for, and the profile is as it was.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "formats/kept_logs.h"
#include "formats/log_line.h"
#include "stress_support.h"

namespace {

#ifdef _WIN32
// Under wine every process start costs a server round trip: fewer, longer messages, which still
// fill the log past its bound.
constexpr int kProcesses = 300, kAtOnce = 6;
constexpr std::size_t kTextSize = 16000;
const char kNoOutput[] = "NUL";
#else
constexpr int kProcesses = 10000, kAtOnce = 8;
constexpr std::size_t kTextSize = 1500;
const char kNoOutput[] = "/dev/null";
#endif
constexpr int kKeep = 9;
const char kPath[] = "suite_case.cpp";

// What one process adds to the log at most: the header, the two notices of its start (the run's
// and the unattended release notice, each naming the program) and its message.
constexpr std::size_t kRunSize = kTextSize + 2048;

std::vector<std::string> Environment() {
    return {"QDDIAGNOSTIC_ENABLE=1", "QDDIAGNOSTIC_MODE=1", "QDDIAGNOSTIC_UNATTENDED=1",
            "QDDIAGNOSTIC_LOG_APPEND=1", "QDDIAGNOSTIC_LOG_KEEP=" + std::to_string(kKeep)};
}

// What was found in the log and its kept logs.
struct Found {
    std::vector<int> seen = std::vector<int>(kProcesses, 0);
    int runs = 0;  // run notices: starts that named their process
    int headers = 0;
    int bad = 0;  // lines that are none of the library's
    std::vector<std::string> badLines;
};

void ReadOne(const std::string& path, Found* found) {
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(path));
    for (const std::string& line : lines) {
        qd::LogLineFields f{};
        unsigned long pid = 0;
        std::string_view program;
        int n = -1;
        if (line == qd::kLogHeaderTitle) {
            ++found->headers;
        } else if (qd::ParseLogLine(line, &f)) {
            if (f.kind == qd::kNoticeKind && qd::ParseRunText(f.text, &pid, &program)) {
                ++found->runs;
            } else if (f.kind == KIND_ASSERT && f.path == kPath &&
                       std::sscanf(std::string(f.text).c_str(), "run %d ", &n) == 1 && n >= 0 &&
                       n < kProcesses && f.text.size() > kTextSize) {
                ++found->seen[static_cast<std::size_t>(n)];
            } else if (f.kind != qd::kNoticeKind) {
                ++found->bad;
            }
        } else {
            std::string_view date, time;
            if (!line.empty() && !qd::ParseLogHeaderDate(line, &date, &time)) {
                if (found->bad++ < 5) found->badLines.push_back(line.substr(0, 120));
            }
        }
    }
}

}  // namespace

// args: the process's number. Its one assertion initialises the library, whose start appends.
QD_ROLE(suite_case) {
    const std::string text = "run " + args[0] + " " + std::string(kTextSize, 'x');
    QDDebugLine(kPath, 7, text.c_str(), KIND_ASSERT);
    return QDDebugGetMessagesCount() == 1 ? 0 : 3;
}

TEST(Append, ShortProcessesKeepEveryMessageAndTheDiskBounded) {
    const std::vector<std::string> profile = {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=0"};
    qdstress::Place place = qdstress::MakePlace("append", profile);
    qdtest::ChildOptions options;
    options.env = Environment();
    options.stderrPath = kNoOutput;  // each start tells its notice there
    std::deque<std::unique_ptr<qdtest::Child>> running;
    int failed = 0;
    for (int n = 0; n < kProcesses; ++n) {
        if (running.size() == static_cast<std::size_t>(kAtOnce)) {
            failed += running.front()->Wait(60000) != 0;
            running.pop_front();
        }
        running.emplace_back(new qdtest::Child(
            place.exe, qdtest::RoleArgs("suite_case", {std::to_string(n)}), options));
    }
    for (auto& c : running) failed += c->Wait(60000) != 0;
    EXPECT_EQ(failed, 0);

    // The log and its kept logs, the newest first: none of them far past the bound.
    Found found;
    int files = 0;
    for (int n = 0; n <= kKeep + 1; ++n) {
        char kept[qd::kKeptLogPathSize];
        const std::string path =
            n == 0 ? place.log()
                   : (qd::KeptLogPath(place.log().c_str(), static_cast<unsigned>(n), kept,
                                      sizeof kept),
                      std::string(kept));
        if (!qdtest::FileExists(path)) continue;
        ++files;
        EXPECT_LE(n, kKeep) << "a kept log beyond DIAGNOSTIC_LOG_KEEP: " << path;
        const std::size_t size = qdtest::ReadFile(path).size();
        EXPECT_LE(size, qd::kAppendedLogLimit + (kAtOnce + 1) * kRunSize) << path;
        ReadOne(path, &found);
    }
    // The bound was reached: the suite's log was kept at least once.
    EXPECT_GE(files, 2);
    int missing = 0, doubled = 0;
    for (int s : found.seen) {
        missing += s == 0;
        doubled += s > 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(found.runs, kProcesses);
    EXPECT_EQ(found.headers, kProcesses);
    EXPECT_EQ(found.bad, 0) << (found.badLines.empty() ? "" : found.badLines[0]);
    EXPECT_EQ(qdtest::ReadFile(place.ini()), qdtest::ProfileText(profile));
}
