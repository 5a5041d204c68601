// Another user of the machine against a program run by root, through the library's real
// exports: links and FIFOs planted as the profile or at the names of kept logs in a folder both
// may write (sticky, 1777), a link swapped between two targets while root writes the profile,
// and a setuid copy of a client started by that user with a helper program of theirs on PATH, or
// with settings of theirs in the environment. The second user is uid 65534; the cases that need
// one skip without root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "stress_support.h"

namespace {

using qdstress::Place;
using qdtest::ChildOptions;

constexpr unsigned kOther = 65534;

#define QD_NEEDS_ROOT()                                                           \
    do {                                                                          \
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user"; \
    } while (0)

// A file only root may read or write, in a folder only root may change.
struct RootsFile {
    std::string dir, path, missing;
};

RootsFile MakeRootsFile(const std::string& tag) {
    RootsFile f;
    f.dir = qdtest::FreshDir(tag);
    f.path = f.dir + "secret";
    f.missing = f.dir + "created";
    qdtest::WriteFile(f.path, "root only\n");
    chmod(f.path.c_str(), 0600);
    return f;
}

// A place whose folder every user may write, without a profile yet.
Place SharedPlace(const std::string& tag) {
    Place place = qdstress::MakePlace(tag, {});
    qdtest::RemoveFile(place.ini());
    chmod(place.dir.c_str(), 01777);
    return place;
}

bool IsPlantedBy(const std::string& path, unsigned uid, bool (*kind)(mode_t)) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && st.st_uid == uid && kind(st.st_mode);
}
bool IsLink(mode_t m) { return S_ISLNK(m); }
bool IsFifo(mode_t m) { return S_ISFIFO(m); }

ChildOptions AsOtherUser() {
    ChildOptions options;
    options.unprivileged = true;
    return options;
}

}  // namespace

// args: what ("link" or "fifo"), the name, the link's target.
QD_ROLE(plant) {
    if (args[0] == "link") return symlink(args[2].c_str(), args[1].c_str()) == 0 ? 0 : 1;
    return mkfifo(args[1].c_str(), 0666) == 0 ? 0 : 1;
}

// Root's program: initialises, changes every option that is written to the profile (the
// engine on first, so that the reports show), and initialises again. Nothing may block
// (alarm), and no initialisation can succeed while the profile cannot be created.
QD_ROLE(profile_victim) {
    alarm(30);
    int wrong = QDDebugInit(false) ? 1 : 0;
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(1);
    QDDebugSetLineEnable("victim.cpp", 3, false);
    wrong += QDDebugInit(true) ? 1 : 0;
    return wrong;
}

TEST(PlantedFiles, ALinkOrFifoAsTheProfileIsNeverFollowedNorWaitedFor) {
    QD_NEEDS_ROOT();
    const RootsFile secret = MakeRootsFile("plant-secret");
    struct Plant {
        const char* what;
        std::vector<std::string> args;  // for the plant role, after the name
        bool (*kind)(mode_t);
    };
    const Plant plants[] = {
        {"link to root's file", {"link", "", secret.path}, &IsLink},
        {"link to a missing file in root's folder", {"link", "", secret.missing}, &IsLink},
        {"FIFO", {"fifo", "", ""}, &IsFifo},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        Place place = SharedPlace("plant-profile");
        std::vector<std::string> args = p.args;
        args[1] = place.ini();
        ASSERT_EQ(qdtest::RunRole(place.exe, "plant", args, AsOtherUser()), 0);
        ChildOptions quiet;
        quiet.stderrPath = place.dir + "stderr";
        EXPECT_EQ(qdtest::RunRole(place.exe, "profile_victim", {}, quiet), 0);
        // As for a profile that cannot be written: once the engine is on, the report says so.
        const std::string err = qdtest::ReadFile(quiet.stderrPath);
        EXPECT_NE(err.find("Line: 624\n\nExpression: Can't init debug profile"), std::string::npos)
            << err;
        EXPECT_EQ(qdtest::ReadFile(secret.path), "root only\n");
        EXPECT_FALSE(qdtest::FileExists(secret.missing));
        EXPECT_TRUE(IsPlantedBy(place.ini(), kOther, p.kind)) << "the plant is left as it is";
    }
}

// args: the profile's name, the other user's own profile, root's file, the stop file. Points
// the name at one target and then the other, each time in one rename, until told to stop.
QD_ROLE(swap_link) {
    const std::string name = args[0], tmp = args[0] + ".swap";
    for (int i = 0; !qdtest::FileExists(args[3]); ++i) {
        unlink(tmp.c_str());
        if (symlink((i % 2 == 0 ? args[1] : args[2]).c_str(), tmp.c_str()) != 0) return 1;
        if (rename(tmp.c_str(), name.c_str()) != 0) return 2;
    }
    return 0;
}

// args: rounds. Root's program writing the profile over and over.
QD_ROLE(profile_writer) {
    alarm(60);
    const int rounds = std::stoi(args[0]);
    for (int i = 0; i < rounds; ++i) {
        QDDebugSetAssertMode(i % 2 == 0 ? 1 : 2);
        QDDebugSetLineEnable("writer.cpp", i, false);
    }
    return 0;
}

// The link points at the other user's own profile when root reads it and at root's file when
// root replaces it: root must never write what it read into a file it never meant to write.
TEST(PlantedFiles, ALinkSwappedDuringRewritesNeverSendsAWriteElsewhere) {
    QD_NEEDS_ROOT();
    const RootsFile secret = MakeRootsFile("swap-secret");
    Place place = SharedPlace("swap-profile");
    const std::string theirs = place.dir + "theirs.ini";
    const std::string theirText = "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\nmine=1\r\n";
    qdtest::WriteFile(theirs, theirText);
    chown(theirs.c_str(), kOther, kOther);
    const std::string stop = place.dir + "stop";
    qdtest::Child swapper(place.exe,
                          qdtest::RoleArgs("swap_link", {place.ini(), theirs, secret.path, stop}),
                          AsOtherUser());
    while (!IsPlantedBy(place.ini(), kOther, &IsLink) && !swapper.Ended()) qdstress::SleepMs(1);
    ChildOptions quiet;
    quiet.stderrPath = place.dir + "stderr";
    EXPECT_EQ(qdtest::RunRole(place.exe, "profile_writer", {"300"}, quiet), 0);
    qdtest::WriteFile(stop, "");
    EXPECT_EQ(swapper.Wait(), 0);
    EXPECT_EQ(qdtest::ReadFile(secret.path), "root only\n");
    EXPECT_EQ(qdtest::ReadFile(theirs), theirText);
    struct stat st;
    ASSERT_EQ(stat(secret.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// ---- Kept logs ---------------------------------------------------------------------------------

namespace {

// A shared place whose profile, root's, keeps three logs.
Place KeepingPlace(const std::string& tag) {
    Place place = SharedPlace(tag);
    qdtest::WriteFile(place.ini(), qdtest::ProfileText({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1",
                                                        "DIAGNOSTIC_LOG_KEEP=3"}));
    return place;
}

// The texts of a log's lines after its header, or "-" when it is missing.
std::string Logged(const std::string& path) {
    if (!qdtest::FileExists(path)) return "-";
    std::string texts;
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(path));
    for (std::size_t i = 3; i < lines.size(); ++i) {
        qdstress::LogLine l;
        texts += qdstress::ParseLogLine(lines[i], &l) ? l.text + ";" : "malformed;";
    }
    return texts;
}

}  // namespace

// args: text. A program that keeps its log: each start keeps the log and logs the text. Nothing
// may block (alarm).
QD_ROLE(keeping_run) {
    alarm(30);
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("keep.cpp", 1, args[0].c_str(), KIND_TRACE);
    return 0;
}

namespace {

void RunKeeping(const Place& place, int runs, const ChildOptions& options = ChildOptions()) {
    for (int run = 1; run <= runs; ++run)
        ASSERT_EQ(
            qdtest::RunRole(place.exe, "keeping_run", {"run " + std::to_string(run)}, options), 0);
}

}  // namespace

// Links and FIFOs the other user put at kept names of root's log: root's starts never follow,
// write, create through or wait for them, and leave them as they are; the history ends below
// the first of them, and with one at kept name 1 the log is emptied as without keeping.
TEST(PlantedFiles, ALinkOrFifoAtAKeptNameIsNeverFollowedNorWaitedFor) {
    QD_NEEDS_ROOT();
    const RootsFile secret = MakeRootsFile("keep-secret");
    const struct {
        const char* what;
        const char* at;
        std::vector<std::string> args;  // for the plant role, after the name
        bool (*kind)(mode_t);
    } plants[] = {
        {"link at 1 to root's file", "1", {"link", "", secret.path}, &IsLink},
        {"link at 1 to a missing file in root's folder",
         "1",
         {"link", "", secret.missing},
         &IsLink},
        {"FIFO at 1", "1", {"fifo", "", ""}, &IsFifo},
        {"link at 2 to root's file", "2", {"link", "", secret.path}, &IsLink},
        {"FIFO at 2", "2", {"fifo", "", ""}, &IsFifo},
    };
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        Place place = KeepingPlace("keep-plant");
        const std::string plant = place.dir + "QDDIAGNOSTIC." + p.at + ".TXT";
        std::vector<std::string> args = p.args;
        args[1] = plant;
        ASSERT_EQ(qdtest::RunRole(place.exe, "plant", args, AsOtherUser()), 0);
        RunKeeping(place, 3);
        EXPECT_EQ(qdtest::ReadFile(secret.path), "root only\n");
        EXPECT_FALSE(qdtest::FileExists(secret.missing));
        EXPECT_TRUE(IsPlantedBy(plant, kOther, p.kind)) << "the plant is left as it is";
        EXPECT_EQ(Logged(place.log()), "run 3;");
        // Kept log 1 is read only where it is one: the test itself must not wait for a FIFO.
        if (std::string(p.at) == "2") {
            EXPECT_EQ(Logged(place.dir + "QDDIAGNOSTIC.1.TXT"), "run 2;");
        }
        struct stat st;
        if (std::string(p.at) == "1") {
            EXPECT_NE(lstat((place.dir + "QDDIAGNOSTIC.2.TXT").c_str(), &st), 0);
        }
        EXPECT_NE(lstat((place.dir + "QDDIAGNOSTIC.3.TXT").c_str(), &st), 0);
    }
}

// The other way round: the program runs as the second user, and a kept name of its log holds
// root's file. The sticky folder lets only the file's owner move it: nothing is kept, the log is
// emptied as before, and root's file is left as it is.
TEST(PlantedFiles, AnotherUsersFileAtAKeptNameOfAStickyFolderIsLeftAsItIs) {
    QD_NEEDS_ROOT();
    Place place = KeepingPlace("keep-theirs");
    const std::string theirs = place.dir + "QDDIAGNOSTIC.1.TXT";
    qdtest::WriteFile(theirs, "root's\n");
    RunKeeping(place, 2, AsOtherUser());
    EXPECT_EQ(qdtest::ReadFile(theirs), "root's\n");
    struct stat st;
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(Logged(place.log()), "run 2;");
    ASSERT_EQ(stat(place.log().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_FALSE(qdtest::FileExists(place.dir + "QDDIAGNOSTIC.2.TXT"));
}

// ---- Another user's regular files ---------------------------------------------------------------

// args: directory. Starts the library and logs a line; 3 when the start fails.
QD_ROLE(start_and_log) {
    alarm(30);
    if (!QDDebugInit(false)) return 3;
    QDDebugLogLine("root.cpp", 1, "root's", KIND_TRACE);
    return 0;
}

// Another user makes the profile or the log before root's first run, readable and writable by
// all, in a folder others may write: with fs.protected_regular off the kernel lets root open
// them, so the library refuses them itself: another user's file there is used only where it
// belongs to the folder's owner, as the kernel's rule has it. The profile fails as one that
// cannot be read or written (line 624), the log as one that cannot be opened (742); neither is
// read, written, kept or given to root, and root's lines go nowhere near them. Where only the
// folder's owner may write the folder, or the files are the folder owner's, they are used.
TEST(PlantedFiles, AnotherUsersProfileOrLogInAFolderOthersMayWriteIsRefused) {
    QD_NEEDS_ROOT();
    const std::string theirProfile =
        qdtest::ProfileText({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=5"});
    // More than a header: a start that keeps logs would keep it.
    const std::string theirLog = "* their log *\n" + std::string(200, '.') + "\n";
    const struct {
        const char* what;
        mode_t folderMode;
        unsigned folderOwner;
        bool profile;  // the profile is theirs (else root's, keeping 5 logs)
        bool log;      // the log is theirs
        int report;    // the report of a start that fails, or 0 for one that succeeds
    } cases[] = {
        {"their profile, sticky folder", 01777, 0, true, false, 624},
        {"their profile, folder all may write", 0777, 0, true, false, 624},
        {"their log, sticky folder", 01777, 0, false, true, 742},
        {"their log, folder its group may write", 0775, 0, false, true, 742},
        {"their files, folder only root may write", 0755, 0, true, true, 0},
        {"their files, their sticky folder", 01777, kOther, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place place = qdstress::MakePlace(
            "theirs", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=5"});
        ASSERT_EQ(chown(place.dir.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(place.dir.c_str(), c.folderMode), 0);
        std::vector<std::string> theirs;
        if (c.profile) theirs.push_back(place.ini());
        if (c.log) theirs.push_back(place.log());
        for (const std::string& f : theirs) {
            qdtest::RemoveFile(f);
            ASSERT_TRUE(qdtest::WriteFile(f, f == place.log() ? theirLog : theirProfile));
            ASSERT_EQ(chown(f.c_str(), kOther, kOther), 0);
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        }
        ChildOptions options;
        options.stderrPath = qdtest::FreshDir("theirs-err") + "stderr";
        const int status = qdtest::RunRole(place.exe, "start_and_log", {place.dir}, options);
        const std::string said = qdtest::ReadFile(options.stderrPath);
        if (c.report == 0) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(Logged(place.log()), "root's;");
            continue;
        }
        EXPECT_EQ(status, 3);
        // The profile's report comes before the engine is known to be on, and is shown to
        // nobody (qddiag status says why); the log's is shown, where nobody sees a box on
        // standard error.
        if (c.report == 742) {
            EXPECT_NE(said.find("Line: 742\n"), std::string::npos) << said;
        }
        if (c.profile) {
            EXPECT_EQ(qdtest::ReadFile(place.ini()), theirProfile);
        }
        if (c.log) {
            EXPECT_EQ(qdtest::ReadFile(place.log()), theirLog);
        }
        EXPECT_FALSE(qdtest::FileExists(place.dir + "QDDIAGNOSTIC.1.TXT")) << "a log was kept";
        for (const std::string& f : {place.ini(), place.log()}) {
            struct stat st;
            if (stat(f.c_str(), &st) != 0) continue;
            const bool planted = std::find(theirs.begin(), theirs.end(), f) != theirs.end();
            EXPECT_EQ(st.st_uid, planted ? kOther : 0u) << f;
        }
    }
}

// ---- A setuid client ----------------------------------------------------------------------------

// A report that shows the box, in a process started by the other user from a setuid copy of
// the client: the box may not start a program of that user's choosing.
QD_ROLE(secure_report) {
    alarm(30);
    if (!QDDebugInit(false)) return 2;
    QDDebugLine("secure.cpp", 7, "raised privileges", KIND_ASSERT);
    return 0;
}

TEST(PlantedFiles, ASetuidClientStartsNoHelperFromTheCallersPath) {
    QD_NEEDS_ROOT();
    const std::string dir = qdtest::FreshDir("setuid");
    chmod(dir.c_str(), 01777);
    // A real copy: the mode of a hard link would be the runner's own.
    const std::string client = dir + "client";
    {
        std::ifstream in(qdtest::ExePath(), std::ios::binary);
        std::ofstream out(client, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chown(client.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(client.c_str(), 04755), 0);
    const std::string ini = dir + "QDDIAGNOSTIC.INI";
    qdtest::WriteFile(ini, qdtest::ProfileText({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2"}));
    const std::string bin = dir + "bin/", ran = dir + "helper-ran";
    ASSERT_TRUE(qdtest::CreateDir(bin));
    qdtest::WriteFile(bin + "zenity", "#!/bin/sh\nid > '" + ran + "'\nexit 0\n");
    qdtest::WriteFile(bin + "kdialog", "#!/bin/sh\nid > '" + ran + "'\nexit 0\n");
    chmod((bin + "zenity").c_str(), 0755);
    chmod((bin + "kdialog").c_str(), 0755);
    const std::string err = dir + "stderr";

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no terminal: the box goes to a helper or to standard error
        int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDERR_FILENO) < 0) _exit(120);
        if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(121);
        setenv("PATH", bin.c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        execl(client.c_str(), client.c_str(), "--qd-role", "secure_report",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string said = qdtest::ReadFile(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
    EXPECT_FALSE(qdtest::FileExists(ran)) << qdtest::ReadFile(ran);
    EXPECT_NE(said.find("raised privileges"), std::string::npos) << said;
    qdtest::RemoveFile(client);
}

// ---- The environment of a setuid client ---------------------------------------------------------

// A report in a process that the other user starts with settings of theirs in its environment.
QD_ROLE(environment_report) {
    alarm(30);
    QDDebugLine("secure.cpp", 9, "raised privileges", KIND_ASSERT);
    return 0;
}

namespace {

// Runs the client as the other user, with the environment's settings and standard error into
// err; returns the exit status.
int RunAsOtherWithSettings(const std::string& client, const std::string& err) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDERR_FILENO) < 0) _exit(120);
        if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(121);
        for (const char* setting :
             {"QDDIAGNOSTIC_ENABLE=1", "QDDIAGNOSTIC_MODE=1", "QDDIAGNOSTIC_UNATTENDED=1",
              "QDDIAGNOSTIC_LOG_APPEND=1", "QDDIAGNOSTIC_STACK=bad"})
            putenv(const_cast<char*>(setting));
        execl(client.c_str(), client.c_str(), "--qd-role", "environment_report",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

// The same copy of the client, started by the other user with settings in its environment:
// without the set-user-ID bit it takes them (the engine on, the log appended to, the bad value
// told); with it, owned by root, it takes none of them: the profile's engine stays off, the log
// is emptied at the start, nothing is said of the bad value.
TEST(PlantedFiles, ASetuidClientTakesNoSettingsFromTheCallersEnvironment) {
    QD_NEEDS_ROOT();
    const std::string dir = qdtest::FreshDir("setuid-environment");
    chmod(dir.c_str(), 01777);
    const std::string client = dir + "client";
    {
        std::ifstream in(qdtest::ExePath(), std::ios::binary);
        std::ofstream out(client, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chown(client.c_str(), 0, 0), 0);
    const std::string ini = dir + "QDDIAGNOSTIC.INI";
    const std::string profile = qdtest::ProfileText({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    qdtest::WriteFile(ini, profile);
    chmod(ini.c_str(), 0666);
    const std::string log = dir + "QDDIAGNOSTIC.TXT", err = dir + "stderr";

    ASSERT_EQ(chmod(client.c_str(), 0755), 0);
    int status = RunAsOtherWithSettings(client, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(Logged(log).find("raised privileges;"), std::string::npos) << Logged(log);
    EXPECT_NE(qdtest::ReadFile(err).find("QDDIAGNOSTIC_STACK=bad is not a number"),
              std::string::npos)
        << qdtest::ReadFile(err);

    // The log the first run made is the other user's, which root refuses in a folder others
    // may write (AnotherUsersProfileOrLogInAFolderOthersMayWriteIsRefused): it is given to the
    // folder's owner, so that only the environment makes a difference here.
    ASSERT_EQ(chown(log.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(client.c_str(), 04755), 0);
    status = RunAsOtherWithSettings(client, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Logged(log), "");  // emptied, not appended to; the engine off
    EXPECT_EQ(qdtest::ReadFile(err), "");
    EXPECT_EQ(qdtest::ReadFile(ini), profile);
    qdtest::RemoveFile(client);
}
