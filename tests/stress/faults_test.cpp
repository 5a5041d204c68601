// Faults around the files and the guard of running processes, through the library's real
// exports: a guard holder killed with SIGKILL, a log or a profile that stops being writable or
// readable, a log planted by another user, a full disk. The library must report as specified, keep
// its host process alive, and go on once the cause is gone; the log and the profile must stay
// whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "fork_child.h"
#include "lock_slots.h"
#include "stress_support.h"

namespace {

using qdstress::Place;
using qdtest::Child;
using qdtest::ChildOptions;

std::vector<std::string> Messages(const std::string& logPath, int* malformed) {
    std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(logPath));
    std::vector<std::string> texts;
    *malformed = 0;
    for (std::size_t i = qdstress::IsLogHeader(lines) ? 3 : 0; i < lines.size(); ++i) {
        qdstress::LogLine l;
        if (qdstress::ParseLogLine(lines[i], &l))
            texts.push_back(l.text);
        else
            ++*malformed;
    }
    return texts;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// The box of a failure report as it reaches standard error without terminal or display.
std::string Report(int line, const std::string& text) {
    return "File: .\\qddebug\nLine: " + std::to_string(line) + "\n\nExpression: " + text + "\n";
}

std::string OpenFailure(const std::string& log, int error) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", error);
    return "Can't open log file " + log + ", because of error: " + hex;
}

// A place that a child running as nobody may change.
Place UnprivilegedPlace(const std::string& tag, const std::vector<std::string>& options) {
    Place place = qdstress::MakePlace(tag, options);
    if (geteuid() == 0) {
        for (const std::string& p : {place.dir, place.ini()})
            if (chown(p.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << p;
    }
    return place;
}

int CountLines(const std::string& path) {
    return static_cast<int>(qdtest::Lines(qdtest::ReadFile(path)).size());
}

}  // namespace

// ---- A holder of the log guard killed with SIGKILL ---------------------------------------------

// args: directory, process number. Logs until the stop file appears, then leaves its count.
QD_ROLE(streamer) {
    const std::string dir = args[0];
    const int process = std::stoi(args[1]);
    if (!QDDebugInit(false)) return 2;
    qdstress::MarkReady(dir, process);
    qdstress::WaitForGo(dir);
    QDDebugSetEnable(true);
    int n = 0;
    for (; n % 64 != 0 || !qdtest::FileExists(dir + "stop"); ++n) {
        char text[48];
        std::snprintf(text, sizeof text, "p%d n%d", process, n);
        QDDebugLine("stream.cpp", n, text, KIND_ASSERT);
    }
    qdtest::WriteFile(dir + "count." + std::to_string(process), std::to_string(n));
    return 0;
}

TEST(Faults, WritersGoOnAfterAGuardHolderIsKilled) {
    constexpr int kWriters = 3;
    Place place = qdstress::MakePlace("guardkill", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    std::vector<std::unique_ptr<Child>> writers;
    std::vector<Child*> raw;
    for (int p = 0; p < kWriters; ++p) {
        writers.emplace_back(
            new Child(place.exe, qdtest::RoleArgs("streamer", {place.dir, std::to_string(p)})));
        raw.push_back(writers.back().get());
    }
    ASSERT_TRUE(qdstress::ReleaseWhenReady(place.dir, kWriters, raw));
    while (CountLines(place.log()) < 3 + 100) qdstress::SleepMs(1);

    // The holder takes the guard between two lines of the writers and is killed holding it.
    std::string held = place.dir + "held";
    Child holder(QD_GUARD_HOLDER, {place.log(), held});
    while (!qdtest::FileExists(held)) qdstress::SleepMs(1);
    const int atKill = CountLines(place.log());
    qdstress::SleepMs(100);
    EXPECT_EQ(CountLines(place.log()), atKill) << "a line was written while the guard was held";
    holder.Kill();
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);

    // Measured: the others' lines after the kill.
    int afterKill = 0;
    for (int spins = 0; spins < 60000 && afterKill < 3000; ++spins) {
        qdstress::SleepMs(1);
        afterKill = CountLines(place.log()) - atKill;
    }
    qdtest::WriteFile(place.dir + "stop", "");
    for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
    EXPECT_GE(afterKill, 3000) << "lines written by the others after the kill";

    int malformed = 0;
    std::vector<std::string> texts = Messages(place.log(), &malformed);
    EXPECT_EQ(malformed, 0);
    std::size_t expected = 0;
    for (int p = 0; p < kWriters; ++p) {
        int count = std::stoi(qdtest::ReadFile(place.dir + "count." + std::to_string(p)));
        expected += static_cast<std::size_t>(count);
        EXPECT_TRUE(Has(texts, "p" + std::to_string(p) + " n" + std::to_string(count - 1)));
    }
    EXPECT_EQ(texts.size(), expected);
}

// ---- A holder of one log's guard stopped ------------------------------------------------------

// args: directory, lines. Logs the lines and leaves "done" in the directory.
QD_ROLE(quick_writer) {
    alarm(60);
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    for (int i = 0; i < std::stoi(args[1]); ++i) QDDebugLine("quick.cpp", i, "q", KIND_ASSERT);
    qdtest::WriteFile(args[0] + "done", "");
    return 0;
}

// A process stopped (SIGSTOP, a debugger) while it holds the guard of a log holds up that log's
// writers for the longest wait at most: a writer then goes on without the guard, says so once on
// standard error, and its lines are all there, whole, while the holder is still stopped.
TEST(Faults, AStoppedGuardHolderHoldsUpTheWritersOfItsLogForABoundedTimeOnly) {
    qdtest::UseOwnLockObjects();  // a holder kept for seconds must not hold up other cases
    Place held = qdstress::MakePlace("stopped", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    const std::string holding = held.dir + "holding";
    Child holder(QD_GUARD_HOLDER, {held.log(), holding});
    for (int i = 0; i < 2000 && !qdtest::FileExists(holding); ++i) qdstress::SleepMs(10);
    ASSERT_TRUE(qdtest::FileExists(holding));
    kill(static_cast<pid_t>(holder.pid()), SIGSTOP);

    qdtest::ChildOptions options;
    options.stderrPath = held.dir + "stderr";
    Child writer(held.exe, qdtest::RoleArgs("quick_writer", {held.dir, "20"}), options);
    EXPECT_EQ(writer.Wait(60000), 0) << "the writer waited past the longest wait";
    EXPECT_FALSE(holder.Ended()) << "the holder was to stay stopped all along";
    int malformed = 0;
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(held.log()));
    for (std::size_t i = 3; i < lines.size(); ++i) {
        qdstress::LogLine l;
        if (!qdstress::ParseLogLine(lines[i], &l)) ++malformed;
    }
    EXPECT_EQ(lines.size(), 3u + 20u);
    EXPECT_EQ(malformed, 0);
    const std::string said = qdtest::ReadFile(options.stderrPath);
    const std::size_t first = said.find("going on without it");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("going on without it", first + 1), std::string::npos) << "said once";
    holder.Kill();
}

// A start of the log while a holder of its guard is stopped goes on without the guard, and then
// never empties or keeps the log, whose lines other processes may be writing meanwhile: it
// appends its header instead, after what the log holds, and says so once on standard error.
TEST(Faults, AStartWithoutTheGuardAppendsItsHeaderAndNeverMovesOrEmptiesTheLog) {
    qdtest::UseOwnLockObjects();  // a holder kept for seconds must not hold up other cases
    for (const char* keep : {"DIAGNOSTIC_LOG_KEEP=0", "DIAGNOSTIC_LOG_KEEP=5"}) {
        SCOPED_TRACE(keep);
        Place place =
            qdstress::MakePlace("appended", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", keep});
        ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"earlier"}), 0);
        const std::string holding = place.dir + "holding";
        Child holder(QD_GUARD_HOLDER, {place.log(), holding});
        for (int i = 0; i < 2000 && !qdtest::FileExists(holding); ++i) qdstress::SleepMs(10);
        ASSERT_TRUE(qdtest::FileExists(holding));
        kill(static_cast<pid_t>(holder.pid()), SIGSTOP);

        qdtest::ChildOptions options;
        options.stderrPath = place.dir + "stderr";
        EXPECT_EQ(qdtest::RunRole(place.exe, "one_line", {"later"}, options), 0);
        EXPECT_FALSE(holder.Ended()) << "the holder was to stay stopped all along";
        const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(place.log()));
        ASSERT_EQ(lines.size(), 8u) << qdtest::ReadFile(place.log());
        EXPECT_TRUE(qdstress::IsLogHeader(lines));
        EXPECT_TRUE(qdstress::IsLogHeader({lines[4], lines[5], lines[6]})) << lines[4];
        qdstress::LogLine earlier, later;
        EXPECT_TRUE(qdstress::ParseLogLine(lines[3], &earlier) && earlier.text == "earlier");
        EXPECT_TRUE(qdstress::ParseLogLine(lines[7], &later) && later.text == "later");
        EXPECT_FALSE(qdtest::FileExists(place.dir + "QDDIAGNOSTIC.1.TXT")) << "the log was kept";
        const std::string said = qdtest::ReadFile(options.stderrPath);
        const std::size_t first = said.find("appends its header");
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find("appends its header", first + 1), std::string::npos) << "said once";
        holder.Kill();
    }
}

// args: directory, lines, pause in milliseconds. Logs the lines one by one, with the pause
// after each.
QD_ROLE(spaced_writer) {
    alarm(60);
    if (!QDDebugInit(false)) return 2;
    for (int i = 0; i < std::stoi(args[1]); ++i) {
        QDDebugLogLine("spaced.cpp", i, "s", KIND_TRACE);
        qdstress::SleepMs(std::stoi(args[2]));
    }
    return 0;
}

// A process of the user's own that keeps the guard for nearly the longest wait and lets it go
// for a moment, again and again. A writer waits for it once; then, for a while, its lines only
// try the guard and are written while the holder holds it (each whole, in one write), rather
// than each waiting for the holder's next moment.
TEST(Faults, AHolderThatKeepsTheGuardNearlyTheLongestWaitCostsOneWaitNotOneALine) {
    qdtest::UseOwnLockObjects();  // a holder kept for seconds must not hold up other cases
    constexpr int kLines = 10;
    Place place = qdstress::MakePlace("flicker", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    const std::string holding = place.dir + "holding";
    Child holder(QD_GUARD_HOLDER, {place.log(), holding, "1500", "50"});
    for (int i = 0; i < 2000 && !qdtest::FileExists(holding); ++i) qdstress::SleepMs(10);
    ASSERT_TRUE(qdtest::FileExists(holding));
    Child writer(place.exe,
                 qdtest::RoleArgs("spaced_writer", {place.dir, std::to_string(kLines), "200"}));
    EXPECT_EQ(writer.Wait(60000), 0);
    holder.Kill();
    int inside = 0, outside = 0;
    bool during = false;
    for (const std::string& line : qdtest::Lines(qdtest::ReadFile(place.log()))) {
        qdstress::LogLine l;
        if (line.compare(0, 5, "hold ") == 0) {
            during = line.find(" begins") != std::string::npos;
        } else if (qdstress::ParseLogLine(line, &l)) {
            ++(during ? inside : outside);
        }
    }
    EXPECT_EQ(inside + outside, kLines);
    EXPECT_GE(inside, kLines - 3) << "lines that waited for the holder to let go: " << outside;
}

// ---- The log file made unusable while a process logs ------------------------------------------

struct LogFault {
    const char* name;
    int error;         // errno of the failed open, 0 when the open succeeds
    bool keepsBefore;  // the line written before the fault is still in the log
};

const LogFault kLogFaults[] = {
    {"mode_zero", EACCES, true},        // chmod 0 on the log
    {"deleted", 0, false},              // the log removed: the next line creates it again
    {"directory", EISDIR, false},       // a directory where the log was
    {"readonly_folder", EACCES, false}  // the log removed and its folder made read-only
};

void ApplyLogFault(const std::string& name, const std::string& dir, const std::string& log) {
    if (name == "mode_zero") chmod(log.c_str(), 0);
    if (name != "mode_zero") unlink(log.c_str());
    if (name == "directory") mkdir(log.c_str(), 0755);
    if (name == "readonly_folder") chmod(dir.c_str(), 0555);
}

void UndoLogFault(const std::string& name, const std::string& dir, const std::string& log) {
    if (name == "mode_zero") chmod(log.c_str(), 0644);
    if (name == "directory") rmdir(log.c_str());
    if (name == "readonly_folder") chmod(dir.c_str(), 0755);
}

// args: directory, fault name.
QD_ROLE(log_fault) {
    const std::string dir = args[0], log = dir + "QDDIAGNOSTIC.TXT";
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    QDDebugLine("fault.cpp", 1, "before", KIND_ASSERT);
    ApplyLogFault(args[1], dir, log);
    QDDebugLine("fault.cpp", 2, "during", KIND_ASSERT);
    UndoLogFault(args[1], dir, log);
    QDDebugLine("fault.cpp", 3, "after", KIND_ASSERT);
    return 0;
}

TEST(Faults, AnUnusableLogIsReportedAndLoggingResumes) {
    for (const LogFault& f : kLogFaults) {
        SCOPED_TRACE(f.name);
        Place place = UnprivilegedPlace(f.name, {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
        ChildOptions options;
        options.stderrPath = place.dir + "stderr";
        options.unprivileged = true;
        ASSERT_EQ(qdtest::RunRole(place.exe, "log_fault", {place.dir, f.name}, options), 0);

        std::string err = qdtest::ReadFile(options.stderrPath);
        int malformed = 0;
        std::vector<std::string> texts = Messages(place.log(), &malformed);
        EXPECT_EQ(malformed, 0);
        EXPECT_EQ(Has(texts, "before"), f.keepsBefore);
        EXPECT_EQ(Has(texts, "during"), f.error == 0);
        EXPECT_TRUE(Has(texts, "after"));
        if (f.error != 0) {
            EXPECT_NE(err.find(Report(1258, OpenFailure(place.log(), f.error))), std::string::npos)
                << err;
        } else {
            EXPECT_EQ(err.find("Can't open log file"), std::string::npos) << err;
        }
    }
}

// args: directory. Starting the log in a read-only folder fails at the initialisation's site.
QD_ROLE(start_fault) {
    const std::string dir = args[0];
    chmod(dir.c_str(), 0555);
    bool first = QDDebugInit(false);
    chmod(dir.c_str(), 0755);
    bool second = QDDebugInit(false);
    QDDebugLine("fault.cpp", 4, "started", KIND_ASSERT);
    return !first && second ? 0 : 3;
}

TEST(Faults, ALogThatCannotBeStartedIsReportedAtItsOwnSite) {
    Place place = UnprivilegedPlace("startfault", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ChildOptions options;
    options.stderrPath = place.dir + "stderr";
    options.unprivileged = true;
    ASSERT_EQ(qdtest::RunRole(place.exe, "start_fault", {place.dir}, options), 0);
    std::string err = qdtest::ReadFile(options.stderrPath);
    EXPECT_NE(err.find(Report(742, OpenFailure(place.log(), EACCES))), std::string::npos) << err;
    int malformed = 0;
    EXPECT_TRUE(Has(Messages(place.log(), &malformed), "started"));
    EXPECT_EQ(malformed, 0);
}

// ---- A log planted by another user -------------------------------------------------------------

// The executable's folder is open to everyone (mode 1777), and another user (uid 65534) has put
// a link to a file only root may write, or a FIFO, where the log belongs, before root's process
// starts there. Nothing may be truncated or written through the link, nothing may wait on the
// FIFO, and no reader of the FIFO may end root's process with SIGPIPE.

// args: what, the log's path, the link's target. Run as the other user.
QD_ROLE(plant_log) {
    if (args[0] == "link") return symlink(args[2].c_str(), args[1].c_str()) == 0 ? 0 : 2;
    return mkfifo(args[1].c_str(), 0666) == 0 ? 0 : 2;
}

// args: the FIFO, the stop file. Opens and closes the FIFO for reading until told to stop;
// fails when it ever reads a byte.
QD_ROLE(fifo_reader) {
    char buf[256];
    long got = 0;
    while (!qdtest::FileExists(args[1])) {
        const int fd = open(args[0].c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return 2;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got += n;
        close(fd);
    }
    return got == 0 ? 0 : 3;
}

// Initialises, which must fail with the log unusable, then appends and reports anyway.
QD_ROLE(log_over_planted) {
    alarm(30);  // a wait on the FIFO ends the process here, not the test run
    const bool started = QDDebugInit(false);
    for (int n = 0; n < 20; ++n) {
        QDDebugLogLine("root.cpp", n, "appended", KIND_TRACE);
        QDDebugLine("root.cpp", 100 + n, "reported", KIND_ASSERT);
    }
    return started ? 3 : 0;
}

struct PlantedLog {
    const char* what;
    bool enabled;
    bool toNull = false;  // the link leads to /dev/null, which the log takes from its owner only
};

const PlantedLog kPlantedLogs[] = {
    {"link", false}, {"link", true}, {"fifo", false}, {"fifo", true}, {"link", true, true},
};

TEST(Faults, ALogPlantedByAnotherUserIsNeitherFollowedNorWaitedFor) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be the process another user preys on";
    for (const PlantedLog& c : kPlantedLogs) {
        SCOPED_TRACE(std::string(c.what) + (c.enabled ? ", enabled" : ", disabled") +
                     (c.toNull ? ", to /dev/null" : ""));
        Place place = qdstress::MakePlace(
            std::string("planted_") + c.what,
            {c.enabled ? "DIAGNOSTIC_ENABLE=1" : "DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
        ASSERT_EQ(chmod(place.dir.c_str(), 01777), 0);
        const std::string target = qdtest::FreshDir("planted_target") + "root-only";
        ASSERT_TRUE(qdtest::WriteFile(target, "root's own\n"));
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        ChildOptions other;
        other.unprivileged = true;
        ASSERT_EQ(qdtest::RunRole(place.exe, "plant_log",
                                  {c.what, place.log(), c.toNull ? "/dev/null" : target}, other),
                  0);

        const std::string stop = place.dir + "stop";
        std::unique_ptr<Child> reader;
        if (std::string(c.what) == "fifo")
            reader.reset(
                new Child(place.exe, qdtest::RoleArgs("fifo_reader", {place.log(), stop}), other));
        ChildOptions root;
        root.stderrPath = place.dir + "stderr";
        EXPECT_EQ(qdtest::RunRole(place.exe, "log_over_planted", {place.dir}, root), 0)
            << "141: SIGPIPE, 142: it waited on the FIFO";
        qdtest::WriteFile(stop, "");
        if (reader) {
            EXPECT_EQ(reader->Wait(), 0) << "the FIFO's reader got bytes";
        }

        EXPECT_EQ(qdtest::ReadFile(target), "root's own\n");
        struct stat st;
        ASSERT_EQ(lstat(place.log().c_str(), &st), 0);
        EXPECT_TRUE(std::string(c.what) == "link" ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
        const std::string err = qdtest::ReadFile(root.stderrPath);
        const std::string failure = "Can't open log file " + place.log() + ", because of error: ";
        if (c.enabled) {
            for (const char* line : {"742", "1258"}) {
                const std::string report =
                    std::string("File: .\\qddebug\nLine: ") + line + "\n\nExpression: " + failure;
                EXPECT_NE(err.find(report), std::string::npos) << err;
            }
        } else {
            EXPECT_EQ(err.find(failure), std::string::npos) << err;
        }
    }
}

// ---- The log sent to a device ------------------------------------------------------------------

// A user discards the log by linking it to /dev/null: the start succeeds and reports nothing,
// every line goes nowhere, nothing is kept, emptied, renamed or made in the folder, at every
// start. A null device made at the log's name is the same; a link to any other device is a log
// that cannot be opened, as before.

// Initialises, logs and reports, and initialises again; 0 when both initialisations succeed.
QD_ROLE(log_to_device) {
    alarm(30);
    const bool started = QDDebugInit(false);
    QDDebugLogLine("device.cpp", 1, "logged", KIND_TRACE);
    QDDebugLine("device.cpp", 2, "reported", KIND_ASSERT);
    const bool again = QDDebugInit(true);
    return started && again ? 0 : 3;
}

namespace {

struct DeviceLog {
    const char* what;
    const char* device;  // where the owner's link at the log's name leads; null: a null device
                         // made at the name
    const char* keep;    // DIAGNOSTIC_LOG_KEEP
    int error;           // the error the log's reports give; 0 where nothing is reported
};

const DeviceLog kDeviceLogs[] = {
    {"the owner's link to /dev/null", "/dev/null", "0", 0},
    {"the owner's link to /dev/null, keeping logs", "/dev/null", "3", 0},
    {"a null device at the log's name, keeping logs", nullptr, "3", 0},
    {"the owner's link to /dev/zero", "/dev/zero", "0", EACCES},
    {"the owner's link to /dev/full", "/dev/full", "3", EACCES},
};

// The names in a folder, sorted, each with its type and, for a device, its number.
std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            const std::string name = e->d_name;
            if (name == "." || name == ".." || lstat((dir + name).c_str(), &st) != 0) continue;
            names.push_back(name + " " + std::to_string(st.st_mode >> 12) + " " +
                            std::to_string(st.st_rdev) + " " + std::to_string(st.st_ino));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
}

// The devices the cases link to, as the machine has them.
std::string Devices() {
    std::string text;
    for (const char* d : {"/dev/null", "/dev/zero", "/dev/full"}) {
        struct stat st;
        if (lstat(d, &st) == 0)
            text += std::string(d) + " " + std::to_string(st.st_mode >> 12) + " " +
                    std::to_string(st.st_rdev) + " " + std::to_string(st.st_ino) + "\n";
    }
    return text;
}

}  // namespace

TEST(Faults, ALogSentToTheNullDeviceStartsAndAnyOtherDeviceIsRefused) {
    for (const DeviceLog& c : kDeviceLogs) {
        SCOPED_TRACE(c.what);
        Place place =
            qdstress::MakePlace("device_log", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1",
                                               std::string("DIAGNOSTIC_LOG_KEEP=") + c.keep});
        qdtest::RemoveFile(place.log());
        const bool made = c.device != nullptr
                              ? symlink(c.device, place.log().c_str()) == 0
                              : mknod(place.log().c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        if (!made) {
            std::printf("left out, since no device can be made here: %s\n", c.what);
            continue;
        }
        const std::string devices = Devices();
        const std::string before = Listing(place.dir);
        ChildOptions options;
        options.stderrPath = qdtest::FreshDir("device_log_err") + "stderr";
        EXPECT_EQ(qdtest::RunRole(place.exe, "log_to_device", {}, options), c.error == 0 ? 0 : 3);
        const std::string err = qdtest::ReadFile(options.stderrPath);
        if (c.error == 0) {
            EXPECT_EQ(err.find("Can't open log file"), std::string::npos) << err;
        } else {
            for (int line : {742, 1258})
                EXPECT_NE(err.find(Report(line, OpenFailure(place.log(), c.error))),
                          std::string::npos)
                    << err;
        }
        EXPECT_EQ(Listing(place.dir), before) << "nothing is made, kept or renamed there";
        EXPECT_EQ(Devices(), devices);
    }
}

// ---- The profile made unusable between calls ---------------------------------------------------

struct ProfileFault {
    const char* name;
    bool reportsInit;    // the next QDDebugInit fails with "Can't init debug profile"
    bool logs;           // a message after the fault is still logged
    const char* result;  // QDDebugInit's result, then QDDebugGetEnable() and QDDebugGetAssertMode()
    const char* profileHas;  // text the profile holds at the end; null: the bytes are unchanged
};

// The profile starts enabled in mode 1. After the fault: QDDebugInit, a message, then mode 2,
// disable, and one line excluded, each of which writes the profile.
const ProfileFault kProfileFaults[] = {
    // 0444: every write refused; memory changes all the same, and the re-read adds mode 1.
    {"read_only", false, true, "1 0 3", nullptr},
    // 0: neither read nor written, so every initialisation fails and the mode stays as set.
    {"mode_zero", true, true, "0 0 2", nullptr},
    // A directory in its place: the same.
    {"directory", true, true, "0 0 2", ""},
    // Removed: the next initialisation writes the template again, which leaves it disabled.
    {"deleted", false, false, "1 0 2", "EXCLUDE_LINE=fault.cpp,5"},
};

void ApplyProfileFault(const std::string& name, const std::string& ini) {
    if (name == "read_only") chmod(ini.c_str(), 0444);
    if (name == "mode_zero") chmod(ini.c_str(), 0);
    if (name == "directory" || name == "deleted") unlink(ini.c_str());
    if (name == "directory") mkdir(ini.c_str(), 0755);
}

// args: directory, fault name. Leaves "<init> <enable> <mode>" in the file "result".
QD_ROLE(profile_fault) {
    const std::string dir = args[0], ini = dir + "QDDIAGNOSTIC.INI";
    if (!QDDebugInit(false)) return 2;
    ApplyProfileFault(args[1], ini);
    const bool init = QDDebugInit(false);
    QDDebugLine("fault.cpp", 6, "still here", KIND_ASSERT);
    QDDebugSetAssertMode(2);
    QDDebugSetEnable(false);
    QDDebugSetLineEnable("fault.cpp", 5, false);
    qdtest::WriteFile(dir + "result", std::to_string(init) + " " +
                                          std::to_string(QDDebugGetEnable()) + " " +
                                          std::to_string(QDDebugGetAssertMode()));
    return 0;
}

TEST(Faults, AnUnusableProfileGivesDefinedResults) {
    const std::vector<std::string> options = {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"};
    for (const ProfileFault& f : kProfileFaults) {
        SCOPED_TRACE(f.name);
        Place place = UnprivilegedPlace(f.name, options);
        ChildOptions child;
        child.stderrPath = place.dir + "stderr";
        child.unprivileged = true;
        ASSERT_EQ(qdtest::RunRole(place.exe, "profile_fault", {place.dir, f.name}, child), 0);
        EXPECT_EQ(qdtest::ReadFile(place.dir + "result"), f.result);
        std::string err = qdtest::ReadFile(child.stderrPath);
        EXPECT_EQ(err.find(Report(624, "Can't init debug profile")) != std::string::npos,
                  f.reportsInit)
            << err;
        chmod(place.ini().c_str(), 0644);
        std::string profile = qdtest::ReadFile(place.ini());
        if (f.profileHas == nullptr) {
            EXPECT_EQ(profile, qdtest::ProfileText(options));
        } else {
            EXPECT_NE(profile.find(f.profileHas), std::string::npos);
        }
        int malformed = 0;
        EXPECT_EQ(Has(Messages(place.log(), &malformed), "still here"), f.logs);
        EXPECT_EQ(malformed, 0);
    }
}

// ---- A full disk ------------------------------------------------------------------------------

// args: directory on the small file system, directory outside it for the results.
QD_ROLE(full_disk) {
    const std::string dir = args[0], out = args[1];
    const std::string log = dir + "QDDIAGNOSTIC.TXT", ini = dir + "QDDIAGNOSTIC.INI";
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    QDDebugLine("disk.cpp", 1, "before", KIND_ASSERT);
    // Every free block taken: the log's last block keeps some room, so lines run into the end.
    int fd = open((dir + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char chunk[512] = {};
    while (write(fd, chunk, sizeof chunk) == static_cast<ssize_t>(sizeof chunk)) {
    }
    close(fd);
    for (int n = 0; n < 200; ++n) QDDebugLine("disk.cpp", 10 + n, "full", KIND_ASSERT);
    const std::string profile = qdtest::ReadFile(ini);
    QDDebugSetLineEnable("other.cpp", 1, false);  // a profile rewrite with no room for it
    qdtest::WriteFile(out + "profile.same", qdtest::ReadFile(ini) == profile ? "1" : "0");
    qdtest::WriteFile(out + "full.log", qdtest::ReadFile(log));
    // Every free inode taken too, then the log renamed away (a rotation): its next open has to
    // create it.
    int inodes = 0;
    while (open((dir + "inode." + std::to_string(inodes)).c_str(), O_WRONLY | O_CREAT | O_EXCL,
                0644) >= 0)
        ++inodes;
    if (rename(log.c_str(), (dir + "rotated").c_str()) != 0) return 3;
    // Lines of the second of a rename still go to the renamed file; the next second's look up
    // the name.
    qdstress::AwaitNextSecond();
    QDDebugLine("disk.cpp", 2, "lost", KIND_ASSERT);
    unlink((dir + "filler").c_str());
    unlink((dir + "rotated").c_str());
    for (int i = 0; i < inodes; ++i) unlink((dir + "inode." + std::to_string(i)).c_str());
    QDDebugLine("disk.cpp", 3, "after", KIND_ASSERT);
    qdtest::WriteFile(out + "final.log", qdtest::ReadFile(log));
    return 0;
}

namespace {

// In a private mount namespace: a small tmpfs holding a copy of the runner, which runs the
// full_disk role there. 77 when the namespace or the mount is not allowed here.
int RunOnSmallDisk(const std::string& out, std::string* diskDir) {
    struct stat st;
    if (stat(qdtest::ExePath().c_str(), &st) != 0) return 4;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    *diskDir = out + "disk/";
    mkdir(diskDir->c_str(), 0755);
    // Room for the runner and 64 KiB more; few inodes, so that they can be used up too.
    char options[96];
    std::snprintf(options, sizeof options, "size=%lld,nr_inodes=16,mode=0755",
                  static_cast<long long>(st.st_size) + 64 * 1024);
    if (mount("tmpfs", diskDir->c_str(), "tmpfs", 0, options) != 0) return 77;
    std::string exe = qdtest::PlaceSelf(*diskDir);
    qdtest::WriteFile(*diskDir + "QDDIAGNOSTIC.INI",
                      qdtest::ProfileText({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"}));
    ChildOptions child;
    child.stderrPath = out + "stderr";
    return qdtest::RunRole(exe, "full_disk", {*diskDir, out}, child);
}

}  // namespace

TEST(Faults, AFullDiskLeavesNoPartialLineAndReportsWhatItCannotCreate) {
    const std::string out = qdtest::FreshDir("fulldisk");
    const std::string diskDir = out + "disk/";
    const int status = qdtest::RunInChild([&] {
        std::string dir;
        return RunOnSmallDisk(out, &dir);
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP()
            << "no private mount namespace with a tmpfs here (needs root or CAP_SYS_ADMIN)";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    int malformed = 0;
    std::vector<std::string> full = Messages(out + "full.log", &malformed);
    EXPECT_EQ(malformed, 0) << "a line was cut by the full disk";
    EXPECT_TRUE(Has(full, "before"));
    EXPECT_EQ(qdtest::ReadFile(out + "profile.same"), "1");
    std::vector<std::string> final = Messages(out + "final.log", &malformed);
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(final, std::vector<std::string>{"after"});
    std::string err = qdtest::ReadFile(out + "stderr");
    EXPECT_NE(err.find(Report(1258, OpenFailure(diskDir + "QDDIAGNOSTIC.TXT", ENOSPC))),
              std::string::npos)
        << err;
}
