// The library's cross-process lock objects, through its real exports: none left mapped by a
// load/unload cycle, and another user's acts (a read lock on a readable profile or log, a name
// planted where the objects could lie) that never block or refuse a write of the owner.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
using qdtest::ChildOptions;

constexpr char kRootObjects[] = "/run/qddebugapi";

#define QD_NEEDS_ROOT()                                                           \
    do {                                                                          \
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user"; \
    } while (0)

// The mappings of the library's lock objects in this process.
int LockObjectMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/LOCK_QDDIAGNOSTIC") != std::string::npos) ++count;
    return count;
}

template <typename F>
F Export(void* module, const char* name) {
    return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

// ---- Load and unload
// -----------------------------------------------------------------------------

// args: a copy of the library, cycles. Loads the copy, initialises it (which starts the log and
// reads the profile under their locks), logs a line and unloads it, again and again. Exit 0
// when every cycle mapped the objects while loaded and left none behind.
QD_ROLE(load_cycles) {
    using Init = bool (*)(bool);
    using LogLine = void (*)(const char*, int, const char*, int);
    const int cycles = std::stoi(args[1]);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        void* module = dlopen(args[0].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) return 2;
        auto init = Export<Init>(module, "QDDebugInit");
        auto logLine = Export<LogLine>(module, "QDDebugLogLine");
        if (init == nullptr || logLine == nullptr || !init(false)) return 3;
        logLine("cycle.cpp", cycle, "loaded", KIND_TRACE);
        const int loaded = LockObjectMappings();
        dlclose(module);
        if (loaded == 0) return 4;
        if (LockObjectMappings() != 0) return 10 + cycle % 50;
    }
    return 0;
}

TEST(LockObjects, LoadAndUnloadCyclesLeaveNoMappingBehind) {
    Place place = qdstress::MakePlace("cycles", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&QDDebugLogLine), &info), 0);
    // A copy of the bytes: the loader takes a link to the same file for the library it loaded.
    const std::string copy = place.dir + "libQDDebugApiCopy.so";
    {
        std::ifstream in(info.dli_fname, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // Two copies of the library in one process define the same exports: AddressSanitizer's
    // check of the one definition rule would stop the first load.
    ChildOptions options;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":detect_odr_violation=0");
    EXPECT_EQ(qdtest::RunRole(place.exe, "load_cycles", {copy, "50"}, options), 0);
}

// ---- Another user's acts
// -------------------------------------------------------------------------

// args: the file. Takes a read lock on the whole file, as another user who may read it, and
// holds it until killed.
QD_ROLE(read_lock) {
    const int fd = open(args[0].c_str(), O_RDONLY);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
    qdtest::WriteFile(args[1], "");
    for (;;) pause();
}

// args: directory. Logs, and writes every option the exports write; a fresh process reads
// them back. Nothing may block (alarm).
QD_ROLE(owner_writes) {
    alarm(30);
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(MODE_LOG);
    QDDebugSetLineEnable("owner.cpp", 7, false);
    for (int i = 0; i < 20; ++i) QDDebugLine("owner.cpp", i, "line", KIND_ASSERT);
    return 0;
}

QD_ROLE(owner_reads) {
    alarm(30);
    if (!QDDebugInit(false)) return 2;
    return QDDebugGetEnable() && QDDebugGetAssertMode() == MODE_LOG &&
                   !QDDebugIsLineEnable("owner.cpp", 7)
               ? 0
               : 3;
}

// Another user who may read root's profile and log holds read locks on both: root's writes all
// go through, at once.
TEST(LockObjects, AnotherUsersReadLocksNeverBlockNorRefuseTheOwnersWrites) {
    QD_NEEDS_ROOT();
    Place place = qdstress::MakePlace("readlocks", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=0"});
    qdtest::WriteFile(place.log(), "");
    ASSERT_EQ(chmod(place.ini().c_str(), 0644), 0);
    ASSERT_EQ(chmod(place.log().c_str(), 0644), 0);
    ASSERT_EQ(chmod(place.dir.c_str(), 01777), 0);
    ChildOptions other;
    other.unprivileged = true;
    const std::string iniLocked = place.dir + "ini-locked", logLocked = place.dir + "log-locked";
    qdtest::Child iniReader(place.exe, qdtest::RoleArgs("read_lock", {place.ini(), iniLocked}),
                            other);
    qdtest::Child logReader(place.exe, qdtest::RoleArgs("read_lock", {place.log(), logLocked}),
                            other);
    for (int i = 0; i < 2000 && !(qdtest::FileExists(iniLocked) && qdtest::FileExists(logLocked));
         ++i)
        qdstress::SleepMs(10);
    ASSERT_TRUE(qdtest::FileExists(iniLocked) && qdtest::FileExists(logLocked));
    EXPECT_EQ(qdtest::RunRole(place.exe, "owner_writes", {place.dir}), 0);
    EXPECT_NE(qdtest::ReadFile(place.log()).find("owner.cpp, line 19."), std::string::npos);
    EXPECT_EQ(qdtest::RunRole(place.exe, "owner_reads", {place.dir}), 0)
        << qdtest::ReadFile(place.ini());
}

// args: directory, lines.
QD_ROLE(guarded_writer) {
    alarm(60);
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    qdstress::MarkReady(args[0], 0);
    const int lines = std::stoi(args[1]);
    for (int i = 0; i < lines; ++i) QDDebugLine("writer.cpp", i, "line", KIND_ASSERT);
    return 0;
}

// Root's objects lie in a folder of root's own, where another user can create no name; a name
// that user plants in shared memory instead is never used, and a holder of the guard still
// holds up every writer of that log.
TEST(LockObjects, NoOtherUserCanPlantTheOwnersLockObjects) {
    QD_NEEDS_ROOT();
    Place place = qdstress::MakePlace("plant-guard", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    chmod(place.dir.c_str(), 01777);
    const std::string inRootsFolder = std::string(kRootObjects) + "/QDTEST_PLANTED";
    const std::string inSharedMemory = "/dev/shm/LOCK_QDDIAGNOSTIC.0";
    const bool sharedMemoryWasFree = !qdtest::FileExists(inSharedMemory);
    const int status = qdtest::RunUnprivileged([&] {
        const int there = open(inRootsFolder.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (there >= 0) return 1;
        const int fd = open(inSharedMemory.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            (void)!ftruncate(fd, 16384);
            close(fd);
        }
        return 0;
    });
    ASSERT_TRUE(qdtest::ExitedWith(status, 0)) << "another user created a name in root's folder";

    const std::string held = place.dir + "held";
    qdtest::Child holder(QD_GUARD_HOLDER, {place.log(), held});
    for (int i = 0; i < 2000 && !qdtest::FileExists(held); ++i) qdstress::SleepMs(10);
    ASSERT_TRUE(qdtest::FileExists(held));
    // The writer's initialisation starts the log under the guard: it waits right there, for up
    // to the longest wait, far longer than this look.
    qdtest::Child writer(place.exe, qdtest::RoleArgs("guarded_writer", {place.dir, "50"}));
    qdstress::SleepMs(300);
    EXPECT_FALSE(writer.Ended()) << "the writer logged past a held guard";
    EXPECT_FALSE(qdtest::FileExists(place.dir + "ready.0")) << "it started the log meanwhile";
    holder.Kill();
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(qdtest::Lines(qdtest::ReadFile(place.log())).size(), 3u + 50u);
    if (sharedMemoryWasFree) qdtest::RemoveFile(inSharedMemory);
}

// ---- The file system of the objects
// ----------------------------------------------------------------------

namespace {

// The names in a folder.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// A process id that no process has now: the one of a child that has ended.
pid_t EndedProcessId() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// The texts of a log's message lines.
std::vector<std::string> TextsOf(const std::string& log) {
    std::vector<std::string> texts;
    for (const std::string& line : qdtest::Lines(qdtest::ReadFile(log))) {
        qdstress::LogLine l;
        if (qdstress::ParseLogLine(line, &l)) texts.push_back(l.text);
    }
    return texts;
}

}  // namespace

// A file system without room where the objects lie (any user can fill a shared /dev/shm): the
// program starts, logs and writes its options with the locks on files standing in for the
// objects, and crashes nowhere. The temporary a process killed while it made an object left
// behind is removed, and the program leaves none of its own.
TEST(LockObjects, AFullFileSystemOfTheObjectsCrashesNoProgramAndKeepsNoTemporary) {
    QD_NEEDS_ROOT();
    Place place = qdstress::MakePlace("full", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=0"});
    const int status = qdtest::RunInChild([&] {
        if (!qdtest::UseOwnLockObjects("size=16k,mode=0700")) return 90;
        const std::string left = std::string(kRootObjects) + "/LOCK_QDDIAGNOSTIC.new." +
                                 std::to_string(EndedProcessId()) + ".0";
        EXPECT_TRUE(qdtest::WriteFile(left, ""));
        EXPECT_TRUE(qdtest::FillFileSystem(kRootObjects));
        EXPECT_EQ(qdtest::RunRole(place.exe, "owner_writes", {place.dir}), 0);
        EXPECT_EQ(TextsOf(place.log()).size(), 19u) << "all but the excluded line";
        EXPECT_EQ(qdtest::RunRole(place.exe, "owner_reads", {place.dir}), 0);
        for (const std::string& name : NamesIn(kRootObjects))
            EXPECT_EQ(name.find(".new."), std::string::npos) << name << " is left";
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}

// args: directory. Starts the library and logs a line, says it is ready, and logs another once
// the go file is there.
QD_ROLE(logs_after_go) {
    alarm(60);
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("first.cpp", 1, "first", KIND_TRACE);
    qdstress::MarkReady(args[0], 0);
    qdstress::WaitForGo(args[0]);
    QDDebugLogLine("second.cpp", 2, "second", KIND_TRACE);
    return 0;
}

// The owner empties the object of a running program (a slip of its own, or a clean-up
// script): the program's look at the object's name, once a second, finds it no longer whole,
// and its next line goes on with the lock on a file instead of touching what is left.
TEST(LockObjects, AnObjectEmptiedUnderARunningProgramIsLeftWithinASecond) {
    QD_NEEDS_ROOT();
    const struct {
        const char* what;
        const char* command;
    } spoils[] = {
        {"emptied", "truncate -s 0 /run/qddebugapi/LOCK_QDDIAGNOSTIC"},
        {"emptied and grown back",
         "truncate -s 0 /run/qddebugapi/LOCK_QDDIAGNOSTIC && "
         "truncate -s 16384 /run/qddebugapi/LOCK_QDDIAGNOSTIC"},
    };
    for (const auto& spoil : spoils) {
        SCOPED_TRACE(spoil.what);
        Place place = qdstress::MakePlace("emptied", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
        const int status = qdtest::RunInChild([&] {
            if (!qdtest::UseOwnLockObjects()) return 90;
            qdtest::Child program(place.exe, qdtest::RoleArgs("logs_after_go", {place.dir}));
            for (int i = 0;
                 i < 3000 && !program.Ended() && !qdtest::FileExists(place.dir + "ready.0"); ++i)
                qdstress::SleepMs(10);
            EXPECT_TRUE(qdtest::FileExists(place.dir + "ready.0"));
            EXPECT_EQ(qdtest::RunCommand({"/bin/sh", "-c", spoil.command}), 0);
            qdstress::AwaitNextSecond();
            qdstress::AwaitNextSecond();
            EXPECT_TRUE(qdtest::WriteFile(place.dir + "go", ""));
            EXPECT_EQ(program.Wait(30000), 0);
            EXPECT_EQ(TextsOf(place.log()), (std::vector<std::string>{"first", "second"}));
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    }
}

// ---- A user without a runtime folder, and another user's names in shared memory
// ----------------------

namespace {

// The victim: a user without a runtime folder of its own (/run/user/<uid>), whose lock objects
// lie in shared memory, where another user can take their names first.
constexpr int kVictim = 65533;

// Makes the place the victim's own, with a home folder of its own (its cache folder lies
// there); returns the environment that names that home.
std::vector<std::string> GiveToTheVictim(const Place& place) {
    const std::string home = place.dir + "home";
    EXPECT_EQ(mkdir(home.c_str(), 0700), 0);
    for (const std::string& p : {place.dir, home, place.ini()})
        EXPECT_EQ(chown(p.c_str(), kVictim, kVictim), 0) << p;
    return {"HOME=" + home};
}

// Plants the names of both of the victim's objects in shared memory, as the other user (uid
// 65534): files of that user, of an object's size, readable and writable by all.
void PlantTheVictimsObjectNames() {
    const int status = qdtest::RunUnprivileged([] {
        for (const char* purpose : {"LOCK_QDDIAGNOSTIC", "LOCK_QDDIAGNOSTIC_INI"}) {
            const std::string name =
                "/dev/shm/" + std::string(purpose) + "." + std::to_string(kVictim);
            const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 16384) != 0) return 1;
            close(fd);
        }
        return 0;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}

}  // namespace

// args: a file, a file to create once locked. As another user who may read the file: holds a
// read lock on whatever file the name leads to, taking one on each file that comes to the name
// (a rewrite or a start puts a new one there), until killed.
QD_ROLE(read_locks_the_name) {
    ino_t locked = 0;
    bool said = false;
    for (;;) {
        struct stat st;
        if (stat(args[0].c_str(), &st) == 0 && st.st_ino != locked) {
            const int fd = open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) locked = st.st_ino;
            if (!said && locked != 0) said = qdtest::WriteFile(args[1], "");
        }
        usleep(200);
    }
}

// Another user plants the names of a user's objects in shared memory, which sends that user's
// processes to a lock elsewhere, and holds read locks on the user's readable log as it comes
// and goes. Two programs start at a time, again and again, each keeping the log: every start
// still excludes the other (the lock lies where the other user cannot reach it), so the logs
// are kept, and no program's line is lost.
TEST(LockObjects, AnotherUsersReadLockBehindAPlantedNameLosesNoKeptLog) {
    QD_NEEDS_ROOT();
    constexpr int kRounds = 40;
    Place place = qdstress::MakePlace(
        "planted-keep", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=99"});
    ChildOptions victim;
    victim.uid = kVictim;
    victim.env = GiveToTheVictim(place);
    const int status = qdtest::RunInChild([&] {
        if (!qdtest::UseOwnSharedMemory()) return 90;
        PlantTheVictimsObjectNames();
        EXPECT_EQ(qdtest::RunRole(place.exe, "one_line", {"first"}, victim), 0);
        ChildOptions other;
        other.unprivileged = true;
        const std::string signals = place.dir + "signals/";  // where the other user may write
        EXPECT_EQ(mkdir(signals.c_str(), 0777), 0);
        EXPECT_EQ(chmod(signals.c_str(), 0777), 0);
        const std::string locked = signals + "read-locked";
        qdtest::Child reader(place.exe,
                             qdtest::RoleArgs("read_locks_the_name", {place.log(), locked}), other);
        for (int i = 0; i < 2000 && !qdtest::FileExists(locked); ++i) qdstress::SleepMs(10);
        EXPECT_TRUE(qdtest::FileExists(locked));
        for (int round = 0; round < kRounds; ++round) {
            qdtest::Child a(place.exe, qdtest::RoleArgs("one_line", {"a" + std::to_string(round)}),
                            victim);
            qdtest::Child b(place.exe, qdtest::RoleArgs("one_line", {"b" + std::to_string(round)}),
                            victim);
            EXPECT_EQ(a.Wait(60000), 0);
            EXPECT_EQ(b.Wait(60000), 0);
        }
        std::size_t lines = TextsOf(place.log()).size();
        int kept = 0;
        for (int n = 1; n <= 99; ++n) {
            const std::string name = place.dir + "QDDIAGNOSTIC." + std::to_string(n) + ".TXT";
            if (!qdtest::FileExists(name)) break;
            lines += TextsOf(name).size();
            ++kept;
        }
        EXPECT_EQ(lines, 1u + 2u * kRounds) << "lines lost";
        // A start that finds the other's fresh log still without a message empties it instead
        // of keeping it; the others keep, each under the lock.
        EXPECT_GE(kept, kRounds) << "starts that kept the log";
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}

// ---- 32-bit and 64-bit processes of one user
// ---------------------------------------------------------

namespace {

enum class Width { kNone, k32, k64 };

const char* WidthName(Width w) { return w == Width::k32 ? "32" : w == Width::k64 ? "64" : "-"; }

}  // namespace

// A holder of the log's guard keeps out the writers of the other width as it keeps out those of
// its own, whichever width made the lock objects: a 32-bit and a 64-bit process of one user
// share them. The writer starts the log (under the guard) only once the holder is gone.
TEST(LockObjects, ProcessesOf32And64BitsExcludeEachOther) {
    QD_NEEDS_ROOT();
#if !defined(QD_CLIENT32) || !defined(QD_GUARD_HOLDER32)
    GTEST_SKIP() << "no 32-bit build of the library here (tools/setup.sh installs g++-multilib)";
#else
    const struct {
        Width maker;  // the width of the process that makes the objects first, if not the holder
        Width holder, writer;
    } cases[] = {
        {Width::kNone, Width::k64, Width::k32},
        {Width::kNone, Width::k32, Width::k64},
        {Width::k64, Width::k32, Width::k64},
        {Width::k32, Width::k64, Width::k32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("objects made by ") + WidthName(c.maker) + ", holder " +
                     WidthName(c.holder) + ", writer " + WidthName(c.writer));
        Place place = qdstress::MakePlace("widths", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
        const std::string client32 = place.dir + "qd_client32";
        ASSERT_TRUE(qdtest::CopyProgram(QD_CLIENT32, client32));
        const int status = qdtest::RunInChild([&] {
            if (!qdtest::UseOwnLockObjects()) return 90;
            if (c.maker == Width::k64) {
                EXPECT_EQ(qdtest::RunRole(place.exe, "one_line", {"maker"}), 0);
            }
            if (c.maker == Width::k32) {
                EXPECT_EQ(qdtest::RunCommand({client32, "1"}), 0);
            }
            const std::string held = place.dir + "held";
            qdtest::Child holder(c.holder == Width::k32 ? QD_GUARD_HOLDER32 : QD_GUARD_HOLDER,
                                 {place.log(), held});
            for (int i = 0; i < 2000 && !holder.Ended() && !qdtest::FileExists(held); ++i)
                qdstress::SleepMs(10);
            EXPECT_TRUE(qdtest::FileExists(held));
            qdtest::Child writer(c.writer == Width::k32 ? client32 : place.exe,
                                 c.writer == Width::k32
                                     ? std::vector<std::string>{"50"}
                                     : qdtest::RoleArgs("guarded_writer", {place.dir, "50"}));
            qdstress::SleepMs(300);
            EXPECT_FALSE(writer.Ended()) << "the writer logged past a held guard";
            holder.Kill();
            EXPECT_EQ(writer.Wait(30000), 0);
            const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(place.log()));
            EXPECT_TRUE(qdstress::IsLogHeader(lines)) << "the writer started the log";
            EXPECT_EQ(lines.size(), 3u + 50u);
            return qdtest::ChildOutcome();
        });
        EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    }
#endif
}

// The longest wait bounds a whole take, also where the two widths share the objects and a take
// of the objects' own width waits for the slot's mutex and then for the lock file's byte: a
// 32-bit holder that does not go on keeps the byte, a 64-bit holder that went on without it
// keeps the mutex for nearly that long, and a writer that waited for the mutex waits for the
// byte only for what is left of its 3 seconds, not 3 seconds more.
TEST(LockObjects, ATakeThatWaitsForTheMutexAndTheByteWaitsTheLongestWaitOnce) {
    QD_NEEDS_ROOT();
#if !defined(QD_GUARD_HOLDER32)
    GTEST_SKIP() << "no 32-bit build of the library here (tools/setup.sh installs g++-multilib)";
#else
    Place place = qdstress::MakePlace("widths-wait", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    const int status = qdtest::RunInChild([&] {
        if (!qdtest::UseOwnLockObjects()) return 90;
        EXPECT_EQ(qdtest::RunRole(place.exe, "one_line", {"maker"}), 0);  // 64-bit objects
        const std::string held32 = place.dir + "held32";
        const std::string held64 = place.dir + "held64";
        qdtest::Child stopped(QD_GUARD_HOLDER32, {place.log(), held32});
        for (int i = 0; i < 2000 && !stopped.Ended() && !qdtest::FileExists(held32); ++i)
            qdstress::SleepMs(10);
        EXPECT_TRUE(qdtest::FileExists(held32));
        // Takes the mutex, waits the longest wait for the byte in vain, and keeps the mutex for
        // 2.8 seconds more.
        qdtest::Child slow(QD_GUARD_HOLDER, {place.log(), held64, "2800", "60000"});
        for (int i = 0; i < 2000 && !slow.Ended() && !qdtest::FileExists(held64); ++i)
            qdstress::SleepMs(10);
        EXPECT_TRUE(qdtest::FileExists(held64));
        const auto begin = std::chrono::steady_clock::now();
        qdtest::Child writer(place.exe, qdtest::RoleArgs("guarded_writer", {place.dir, "1"}));
        EXPECT_EQ(writer.Wait(30000), 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        // 3 seconds and the writer's start; the mutex's 2.8 seconds and 3 more for the byte
        // would be nearly 6.
        EXPECT_LT(took.count(), 4.5) << "the writer waited for the byte after the mutex anew";
        slow.Kill();
        stopped.Kill();
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
#endif
}
