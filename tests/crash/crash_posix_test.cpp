// The crash capture on POSIX, with real crashes of a real client in child processes. Every way of
// failing runs twice, with the same profile but for DIAGNOSTIC_CRASH: without the key, and with
// it. The two must end alike (the exit status, the sanitizer's report where there is one), and
// the run with the key must leave exactly one whole CRASH record: the next counter value, the
// program's path and line 0, what happened, and frames down to the client's own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "crash_support.h"
#include "files.h"
#include "library_files.h"
#include "lock_slots.h"

namespace {

using crashtest::ClientRun;
using crashtest::Record;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_CRASH_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QD_CRASH_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QD_CRASH_TEST_ASAN)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || defined(QD_CRASH_TEST_TSAN)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

const std::vector<std::string> kWithKey = {"DIAGNOSTIC_CRASH=1"};
const std::vector<std::string> kWithoutKey = {};

struct Way {
    const char* name;
    const char* text;  // the record's text, or its start when it ends in "(" or "0x"
    int counter;       // the record's counter: the messages counted before it, and one
    const char* said;  // what the client says on standard error in both runs, or null
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

std::string Tag(const std::string& way, const char* run) { return way + "-" + run; }

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The one CRASH record of the run, with everything in the log whole.
Record OnlyCrash(const ClientRun& run) {
    int stray = 0;
    const std::vector<Record> all = crashtest::Records(run.log, &stray);
    EXPECT_EQ(stray, 0) << run.log;
    const std::vector<Record> crashes = crashtest::RecordsOfKind(run.log, qd::kCrashKind);
    EXPECT_EQ(crashes.size(), 1u) << run.log << run.err;
    return crashes.empty() ? Record{} : crashes[0];
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void ExpectText(const Record& r, const std::string& text) {
    if (EndsWith(text, "(") || EndsWith(text, "0x")) {
        EXPECT_TRUE(StartsWith(r.text, text)) << r.text;
    } else {
        EXPECT_EQ(r.text, text);
    }
}

// The innermost frame of the client's own code lies in the function the client named. The
// client exports none of its functions, so a frame of its module that a dynamic symbol names is
// a sanitizer's interceptor linked into it (abort's, say). The module's first frame carries its
// build id.
void ExpectClientFrame(const ClientRun& run, const Record& r) {
    const std::string module = crashtest::BaseName(run.exe);
    ASSERT_NE(run.innermost, 0u) << run.out;
    bool first = true;
    for (const crashtest::Frame& f : r.frames) {
        if (f.module != module) continue;
        if (first) {
            EXPECT_FALSE(f.buildId.empty()) << run.log;
        }
        first = false;
        if (!f.function.empty()) continue;
        EXPECT_EQ(f.offset, f.address - run.base) << run.log;
        EXPECT_GE(f.offset, run.innermost - run.base) << run.log;
        EXPECT_LT(f.offset, run.innermost - run.base + 0x200) << run.log;
        return;
    }
    ADD_FAILURE() << "no frame of " << module << " in\n" << run.log;
}

void ExpectWholeRecord(const ClientRun& run, const Way& way) {
    const Record r = OnlyCrash(run);
    EXPECT_EQ(r.counter, way.counter);
    EXPECT_EQ(r.path, run.exe);
    EXPECT_EQ(r.lineNumber, 0);
    ExpectText(r, way.text);
    ExpectClientFrame(run, r);
    // Told on standard error too, as it is in the log.
    EXPECT_NE(run.err.find(r.line), std::string::npos) << run.err;
}

// What both runs of a way must share besides their status.
void ExpectSameEnd(const ClientRun& without, const ClientRun& with, const Way& way) {
    EXPECT_EQ(with.status, without.status) << with.err;
    EXPECT_NE(without.status, 0);
    if (way.said != nullptr) {
        EXPECT_NE(without.err.find(way.said), std::string::npos) << without.err;
        EXPECT_NE(with.err.find(way.said), std::string::npos) << with.err;
    }
    const std::string report = "AddressSanitizer";
    EXPECT_EQ(with.err.find(report) != std::string::npos,
              without.err.find(report) != std::string::npos)
        << with.err;
    // Its handler of SIGSEGV came before ours, and is passed each fault on.
    if (kAddressSanitizer && StartsWith(way.text, "SIGSEGV") && way.said == nullptr) {
        EXPECT_NE(with.err.find(report), std::string::npos) << with.err;
    }
}

class CrashWay : public ::testing::TestWithParam<Way> {};

TEST_P(CrashWay, EndsAsWithoutTheKeyAndLeavesOneWholeRecord) {
    const Way& way = GetParam();
    if (kThreadSanitizer && std::strstr(way.name, "overflow") != nullptr)
        GTEST_SKIP() << "ThreadSanitizer's shadow stack overflows with the thread's, and any "
                        "instrumented handler then faults before it runs";
    const ClientRun without =
        crashtest::RunClient(QD_CRASH_CLIENT, {way.name}, kWithoutKey, Tag(way.name, "without"));
    const ClientRun with =
        crashtest::RunClient(QD_CRASH_CLIENT, {way.name}, kWithKey, Tag(way.name, "with"));
    ExpectSameEnd(without, with, way);
    EXPECT_TRUE(crashtest::RecordsOfKind(without.log, qd::kCrashKind).empty()) << without.log;
    ExpectWholeRecord(with, way);
}

// Under AddressSanitizer its own handler reports SIGSEGV, SIGBUS and SIGFPE after ours, as it
// would have without us.
const Way kWays[] = {
    {"null-write", "SIGSEGV (address not mapped) at 0x0", 1, nullptr},
    {"stack-overflow", "SIGSEGV (", 1, nullptr},
    {"thread-overflow", "SIGSEGV (", 1, nullptr},
    {"divide-by-zero", "SIGFPE (integer divide by zero) at 0x", 1, nullptr},
    // The kernel's code for ud2 is ILL_ILLOPN, other systems' may differ.
    {"illegal-instruction", "SIGILL (", 1, nullptr},
    {"abort", "SIGABRT (raised by the process itself)", 1, nullptr},
    {"uncaught", "uncaught std::runtime_error: the client's own what()", 1,
     "the client's own what()"},
    {"handler-before", "SIGSEGV (address not mapped) at 0x0", 1, "client handler ran"},
    {"handler-after", "SIGSEGV (address not mapped) at 0x0", 1, "client handler ran"},
    // Notification mode counts no message: the crash is the first.
    {"host-notify", "SIGSEGV (address not mapped) at 0x0", 1, nullptr},
    {"fork", "SIGSEGV (address not mapped) at 0x0", 1, nullptr},
    // The handler fits the few kilobytes that the kernel's frame leaves of a stack of SIGSTKSZ.
    {"own-altstack-overflow", "SIGSEGV (", 1, "own alternate stack kept"},
};

INSTANTIATE_TEST_SUITE_P(Table, CrashWay, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A fault's first frame is the instruction that failed, not a return address: the client's
// function itself, with nothing of the handler's above it.
TEST(Crash, FirstFrameIsTheFaultingInstruction) {
    const ClientRun run =
        crashtest::RunClient(QD_CRASH_CLIENT, {"divide-by-zero"}, kWithKey, "offset");
    const Record r = OnlyCrash(run);
    ASSERT_FALSE(r.frames.empty()) << run.log;
    EXPECT_EQ(r.frames[0].module, crashtest::BaseName(run.exe)) << run.log;
    EXPECT_GE(r.frames[0].address, run.innermost) << run.log;
}

// qddiag names a fault's first frame from the instruction that failed, not from the byte
// before it as for a return address: a function whose first instruction faults is named, not the
// one before it. The summary counts the crash in that function.
TEST(Crash, QddiagNamesTheFaultingFunctionItself) {
    const ClientRun run =
        crashtest::RunClient(QD_CRASH_CLIENT, {"fault-at-entry"}, kWithKey, "entry");
    const Record r = OnlyCrash(run);
    ASSERT_FALSE(r.frames.empty()) << run.log;
    EXPECT_EQ(r.frames[0].address, run.innermost) << run.log;
    const std::string modules = run.dir + "modules";
    ASSERT_TRUE(qdtest::CreateDir(modules));
    ASSERT_TRUE(qdtest::CopyProgram(run.exe, modules + "/" + crashtest::BaseName(run.exe)));
    const std::string log = run.dir + qdtest::kLogFile;
    const std::string listed = run.dir + "listed.txt";
    const std::string summed = run.dir + "summed.txt";
    const std::string qddiag = QD_QDDIAG;
    ASSERT_EQ(system((qddiag + " log --symbolize --modules '" + modules + "' '" + log + "' > '" +
                      listed + "'")
                         .c_str()),
              0);
    ASSERT_EQ(system((qddiag + " summary --symbolize --modules '" + modules + "' '" + log +
                      "' > '" + summed + "'")
                         .c_str()),
              0);
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(listed));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[4].find(" FaultAtEntry"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[4].find("BeforeFaultAtEntry"), std::string::npos) << lines[4];
    EXPECT_NE(qdtest::ReadFile(summed).find("FaultAtEntry in qd_crash_client"), std::string::npos)
        << qdtest::ReadFile(summed);
}

// Another process holds the log guard and is stopped (a debugger, SIGSTOP) when the client
// crashes: the record waits its bound for the guard and is written without it.
TEST(Crash, RecordIsWrittenWhileAStoppedProcessHoldsTheGuard) {
    qdtest::UseOwnLockObjects();  // a holder kept for seconds must not hold up other cases
    ClientRun run = crashtest::Place(QD_CRASH_CLIENT, kWithKey, "guard");
    const std::string ready = run.dir + "ready";
    const std::string go = run.dir + "go";
    const std::string held = run.dir + "held";
    qdtest::Child client(run.exe, {"--wait", ready, go, "null-write"}, crashtest::OptionsFor(run));
    for (int i = 0; i < 30000 && !qdtest::FileExists(ready); ++i) usleep(1000);
    ASSERT_TRUE(qdtest::FileExists(ready)) << "the client did not start";
    qdtest::Child holder(QD_GUARD_HOLDER, {run.dir + qdtest::kLogFile, held});
    for (int i = 0; i < 30000 && !qdtest::FileExists(held); ++i) usleep(1000);
    ASSERT_TRUE(qdtest::FileExists(held)) << "the holder did not take the guard";
    ASSERT_EQ(kill(static_cast<pid_t>(holder.pid()), SIGSTOP), 0);
    qdtest::WriteFile(go, "");
    crashtest::Finish(&run, client.Wait(crashtest::kDeadlineMs));
    holder.Kill();
    holder.Wait();
    const ClientRun without =
        crashtest::RunClient(QD_CRASH_CLIENT, {"null-write"}, kWithoutKey, "guard-without");
    EXPECT_EQ(run.status, without.status);
    ExpectWholeRecord(run, Way{"null-write", "SIGSEGV (address not mapped) at 0x0", 1, nullptr});
}

// dlopen, an initialisation that installs the capture, dlclose: nothing of the library's is
// left installed, and the crash after it ends as it would have.
TEST(Crash, NoHandlerOutlivesTheUnloadedLibrary) {
    const std::vector<std::string> args = {QD_LIBRARY};
    const ClientRun with = crashtest::RunClient(QD_UNLOAD_CLIENT, args, kWithKey, "unload-with");
    const ClientRun without =
        crashtest::RunClient(QD_UNLOAD_CLIENT, args, kWithoutKey, "unload-without");
    EXPECT_EQ(with.status, without.status) << with.out << with.err;
    EXPECT_NE(with.status, 0) << with.out << with.err;
    const std::vector<std::string> lines = qdtest::Lines(with.out);
    ASSERT_EQ(lines.size(), 4u) << with.out;
    EXPECT_EQ(lines[1], "loaded: handler handler handler handler handler");
    EXPECT_EQ(lines[2], lines[0].substr(std::string("before-load").size()).insert(0, "unloaded"));
    EXPECT_EQ(lines[3], "mapped 0") << "the unload did not unload the library";
    EXPECT_NE(with.log.find("* Quadrel Diagnostic Log File *"), std::string::npos);
    EXPECT_TRUE(crashtest::RecordsOfKind(with.log, qd::kCrashKind).empty()) << with.log;
}

// The key's values: absent and 0 install nothing at all; 1 (and 2, whose minidump is Win32's)
// installs a handler of every fatal signal, the terminate handler and the thread's alternate
// stack, and a later initialisation that reads 0 puts back what was there.
TEST(Crash, KeyZeroInstallsNothingAndALaterZeroPutsBackWhatWasThere) {
    const ClientRun absent =
        crashtest::RunClient(QD_CRASH_CLIENT, {"dispositions"}, kWithoutKey, "absent");
    const ClientRun zero =
        crashtest::RunClient(QD_CRASH_CLIENT, {"dispositions"}, {"DIAGNOSTIC_CRASH=0"}, "zero");
    ASSERT_EQ(absent.status, 0) << absent.err;
    const std::vector<std::string> before = qdtest::Lines(absent.out);
    ASSERT_EQ(before.size(), 2u) << absent.out;
    EXPECT_EQ(zero.out, absent.out);
    const std::string untouched = before[0].substr(std::string("after-init").size());
    for (const char* key : {"DIAGNOSTIC_CRASH=1", "DIAGNOSTIC_CRASH=2"}) {
        const ClientRun on = crashtest::RunClient(QD_CRASH_CLIENT, {"dispositions"}, {key}, key);
        ASSERT_EQ(on.status, 0) << on.err;
        const std::vector<std::string> lines = qdtest::Lines(on.out);
        ASSERT_EQ(lines.size(), 2u) << on.out;
        EXPECT_TRUE(StartsWith(lines[0], "after-init: handler handler handler handler handler "))
            << lines[0];
        EXPECT_NE(lines[0].find("altstack=yes"), std::string::npos) << lines[0];
        EXPECT_NE(
            lines[0].substr(0, lines[0].find(" altstack")),
            ("after-init" + untouched).substr(0, ("after-init" + untouched).find(" altstack")));
        // The thread keeps its alternate stack: a signal may still come to it.
        std::string expected = "after-off" + untouched;
        expected.replace(expected.find("altstack="), std::string::npos, "altstack=yes");
        EXPECT_EQ(lines[1], expected);
    }
}

// QDDIAGNOSTIC_CRASH in a program's environment overrides the profile's key, either way.
TEST(Crash, TheEnvironmentOverridesTheKeyEitherWay) {
    const struct {
        std::vector<std::string> profile;
        const char* variable;
        std::size_t records;
    } cases[] = {
        {kWithoutKey, "QDDIAGNOSTIC_CRASH=1", 1},
        {kWithKey, "QDDIAGNOSTIC_CRASH=0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ClientRun run = crashtest::Place(QD_CRASH_CLIENT, c.profile, "environment");
        qdtest::ChildOptions o = crashtest::OptionsFor(run);
        o.env = {c.variable};
        qdtest::Child child(run.exe, {"null-write"}, o);
        crashtest::Finish(&run, child.Wait(crashtest::kDeadlineMs));
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(crashtest::RecordsOfKind(run.log, qd::kCrashKind).size(), c.records) << run.log;
    }
}

// Whether the folder holds a file whose name starts with prefix.
bool HasFileStartingWith(const std::string& dir, const std::string& prefix) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) found = found || StartsWith(e->d_name, prefix);
    closedir(d);
    return found;
}

// The core dump of a crash is written as without the key.
TEST(Crash, CoreDumpIsWrittenAsWithoutTheKey) {
    if (kAddressSanitizer || kThreadSanitizer)
        GTEST_SKIP() << "the sanitizer's handler ends a crashing process without a core";
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "cores go elsewhere than the crashing program's folder: " << pattern;
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
    constexpr rlim_t kEnough = 1u << 30;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kEnough ? kEnough : limit.rlim_max;
    if (limit.rlim_cur < (64u << 20)) GTEST_SKIP() << "cores are limited to " << limit.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);
    const std::string start = pattern.substr(0, pattern.find('%'));
    for (const std::vector<std::string>* options : {&kWithoutKey, &kWithKey}) {
        const ClientRun run = crashtest::RunClient(QD_CRASH_CLIENT, {"null-write"}, *options,
                                                   options == &kWithKey ? "core-with" : "core");
        EXPECT_EQ(run.status, 128 + SIGSEGV);
        EXPECT_TRUE(HasFileStartingWith(run.dir, start)) << "no core in " << run.dir;
    }
}

}  // namespace
