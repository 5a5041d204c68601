// The crash capture on Win32, under wine, with real crashes of a mingw client in child
// processes: each way of failing runs without the key and with it, and must end alike and, with
// the key, leave one whole CRASH record. With DIAGNOSTIC_CRASH=2 the minidump beside the log is
// read back with DbgHelp's own reader of its streams: the exception, the threads, the modules.
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "crash_support.h"
#include "files.h"
#include "library_files.h"

namespace {

using crashtest::ClientRun;
using crashtest::Record;

const std::vector<std::string> kWithKey = {"DIAGNOSTIC_CRASH=1"};
const std::vector<std::string> kWithoutKey = {};
const std::vector<std::string> kLibrary = {QD_LIBRARY};

struct Way {
    const char* name;
    const char* text;  // the record's text, or its start when it ends in "0x"
    const char* said;  // what the client says on standard error in both runs, or null
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

ClientRun RunWay(const char* way, const std::vector<std::string>& options, const char* run) {
    return crashtest::RunClient(QD_CRASH_CLIENT, {way}, options, std::string(way) + "-" + run,
                                kLibrary);
}

Record OnlyCrash(const ClientRun& run) {
    int stray = 0;
    crashtest::Records(run.log, &stray);
    EXPECT_EQ(stray, 0) << run.log;
    const std::vector<Record> crashes = crashtest::RecordsOfKind(run.log, qd::kCrashKind);
    EXPECT_EQ(crashes.size(), 1u) << run.log << run.err;
    return crashes.empty() ? Record{} : crashes[0];
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The innermost frame of the client's module lies in the function the client named.
void ExpectClientFrame(const ClientRun& run, const Record& r) {
    const std::string module = crashtest::BaseName(run.exe);
    for (const crashtest::Frame& f : r.frames) {
        if (f.module != module) continue;
        EXPECT_EQ(f.offset, f.address - run.base) << run.log;
        EXPECT_GE(f.address, run.innermost) << run.log;
        EXPECT_LT(f.address, run.innermost + 0x200) << run.log;
        return;
    }
    ADD_FAILURE() << "no frame of " << module << " in\n" << run.log;
}

void ExpectWholeRecord(const ClientRun& run, const std::string& text) {
    const Record r = OnlyCrash(run);
    EXPECT_EQ(r.counter, 1);
    EXPECT_EQ(r.path, run.exe);
    EXPECT_EQ(r.lineNumber, 0);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "0x") == 0) {
        EXPECT_TRUE(StartsWith(r.text, text)) << r.text;
    } else {
        EXPECT_EQ(r.text, text);
    }
    ExpectClientFrame(run, r);
    EXPECT_NE(run.err.find(r.line), std::string::npos) << run.err;
}

class CrashWay : public ::testing::TestWithParam<Way> {};

TEST_P(CrashWay, EndsAsWithoutTheKeyAndLeavesOneWholeRecord) {
    const Way& way = GetParam();
    const ClientRun without = RunWay(way.name, kWithoutKey, "without");
    const ClientRun with = RunWay(way.name, kWithKey, "with");
    // Whatever the system makes of the crash: wine ends only the thread of a stack overflow,
    // and may give the process status 0, which the record then tells apart from no crash.
    EXPECT_EQ(with.status, without.status) << with.err;
    if (way.said != nullptr) {
        EXPECT_NE(without.err.find(way.said), std::string::npos) << without.err;
        EXPECT_NE(with.err.find(way.said), std::string::npos) << with.err;
    }
    EXPECT_TRUE(crashtest::RecordsOfKind(without.log, qd::kCrashKind).empty()) << without.log;
    ExpectWholeRecord(with, way.text);
}

const Way kWays[] = {
    {"access-violation", "EXCEPTION_ACCESS_VIOLATION (0xC0000005) writing 0x00000000", nullptr},
    {"stack-overflow", "EXCEPTION_STACK_OVERFLOW (0xC00000FD) at 0x", nullptr},
    {"thread-overflow", "EXCEPTION_STACK_OVERFLOW (0xC00000FD) at 0x", nullptr},
    {"abort", "SIGABRT (raised by the process itself)", nullptr},
    {"filter-after", "EXCEPTION_ACCESS_VIOLATION (0xC0000005) writing 0x00000000",
     "client filter ran"},
};

INSTANTIATE_TEST_SUITE_P(Table, CrashWay, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// ---- The library unloaded -------------------------------------------------------------------

// What is installed for a crash: the process's unhandled-exception filter and msvcrt's SIGABRT
// handler, as "FILTER ABORT".
std::string Installed() {
    LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    void (*abortHandler)(int) = signal(SIGABRT, SIG_DFL);
    signal(SIGABRT, abortHandler);
    char text[64];
    std::snprintf(text, sizeof text, "%p %p", reinterpret_cast<void*>(filter),
                  reinterpret_cast<void*>(abortHandler));
    return text;
}

volatile int* volatile g_null;

// Loads the library from its folder, initialises it with the profile there, unloads it, and
// writes through a null pointer; says on standard output what was installed before the load,
// while the library was loaded, and after the unload.
QD_ROLE(unload_then_crash) {
    const std::string before = Installed();
    HMODULE library = LoadLibraryA((qdtest::ExeDir() + "QDDebugApi.dll").c_str());
    if (library == nullptr) return 3;
    auto init = reinterpret_cast<bool(__stdcall*)(bool)>(
        reinterpret_cast<void*>(GetProcAddress(library, "_QDDebugInit@4")));
    if (init == nullptr || !init(false)) return 4;
    const std::string loaded = Installed();
    if (!FreeLibrary(library)) return 5;
    const std::string after = Installed();
    std::printf("loaded %s\nunloaded %s\n", loaded == before ? "same" : "changed",
                after == before ? "same" : "changed");
    std::fflush(stdout);
    *g_null = 1;
    return 0;
}

// LoadLibrary, an initialisation that installs the capture, FreeLibrary: what was installed
// before is back, and the crash after it ends as it would have, with no record.
TEST(Crash, NoHandlerOutlivesTheUnloadedLibrary) {
    std::string status[2];
    for (int key = 0; key < 2; ++key) {
        const std::string dir = qdtest::FreshDir(key == 0 ? "unload-without" : "unload-with");
        const std::string exe = qdtest::PlaceSelf(dir);
        ASSERT_TRUE(qdtest::CopyProgram(QD_LIBRARY, dir + "QDDebugApi.dll"));
        std::vector<std::string> profile = {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"};
        if (key == 1) profile.push_back("DIAGNOSTIC_CRASH=1");
        qdtest::WriteFile(dir + qdtest::kIniFile, qdtest::ProfileText(profile));
        qdtest::ChildOptions o;
        o.cwd = dir;
        o.stdoutPath = dir + "role.out";
        o.stderrPath = dir + "role.err";
        status[key] = std::to_string(qdtest::RunRole(exe, "unload_then_crash", {}, o));
        const std::string out = qdtest::ReadFile(dir + "role.out");
        EXPECT_NE(out.find(key == 1 ? "loaded changed" : "loaded same"), std::string::npos) << out;
        EXPECT_NE(out.find("unloaded same"), std::string::npos) << out;
        const std::string log = qdtest::ReadFile(dir + qdtest::kLogFile);
        EXPECT_NE(log.find("* Quadrel Diagnostic Log File *"), std::string::npos);
        EXPECT_TRUE(crashtest::RecordsOfKind(log, qd::kCrashKind).empty()) << log;
    }
    EXPECT_EQ(status[1], status[0]);
}

// ---- The minidump --------------------------------------------------------------------------

// A minidump mapped for DbgHelp's reader.
class MappedDump {
public:
    explicit MappedDump(const std::string& path) {
        file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ != nullptr) base_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    }
    ~MappedDump() {
        if (base_ != nullptr) UnmapViewOfFile(base_);
        if (mapping_ != nullptr) CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    MappedDump(const MappedDump&) = delete;
    MappedDump& operator=(const MappedDump&) = delete;

    bool ok() const { return base_ != nullptr; }
    template <typename T>
    const T* Stream(ULONG type) const {
        MINIDUMP_DIRECTORY* entry = nullptr;
        void* stream = nullptr;
        ULONG size = 0;
        if (!MiniDumpReadDumpStream(base_, type, &entry, &stream, &size) || size < sizeof(T))
            return nullptr;
        return static_cast<const T*>(stream);
    }
    // A string of the dump (MINIDUMP_STRING at rva) as ASCII.
    std::string Text(RVA rva) const {
        const auto* s =
            reinterpret_cast<const MINIDUMP_STRING*>(static_cast<const char*>(base_) + rva);
        std::string out;
        for (ULONG i = 0; i < s->Length / 2; ++i) out += static_cast<char>(s->Buffer[i]);
        return out;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    void* base_ = nullptr;
};

std::vector<std::string> ModuleNames(const MappedDump& dump) {
    std::vector<std::string> names;
    const auto* list = dump.Stream<MINIDUMP_MODULE_LIST>(ModuleListStream);
    if (list == nullptr) return names;
    for (ULONG i = 0; i < list->NumberOfModules; ++i)
        names.push_back(crashtest::BaseName(dump.Text(list->Modules[i].ModuleNameRva)));
    return names;
}

bool HasName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (_stricmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

// The dump of a crash: its exception is the crashed thread's, that thread is among its threads
// with its stack, and the client and the library are among its modules.
void ExpectDumpOf(const ClientRun& run, DWORD code) {
    const std::string path = run.dir + "QDDIAGNOSTIC.DMP";
    const Record r = OnlyCrash(run);
    EXPECT_NE(r.text.find("; minidump " + path), std::string::npos) << r.text;
    MappedDump dump(path);
    ASSERT_TRUE(dump.ok()) << path;
    const auto* exception = dump.Stream<MINIDUMP_EXCEPTION_STREAM>(ExceptionStream);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->ExceptionRecord.ExceptionCode, code);
    EXPECT_EQ(exception->ThreadId, run.thread);
    const auto* threads = dump.Stream<MINIDUMP_THREAD_LIST>(ThreadListStream);
    ASSERT_NE(threads, nullptr);
    bool found = false;
    for (ULONG i = 0; i < threads->NumberOfThreads; ++i) {
        const MINIDUMP_THREAD& t = threads->Threads[i];
        if (t.ThreadId != run.thread) continue;
        found = true;
        EXPECT_GT(t.Stack.Memory.DataSize, 0u);
    }
    EXPECT_TRUE(found) << "the crashed thread is not among the dump's threads";
    const std::vector<std::string> modules = ModuleNames(dump);
    EXPECT_TRUE(HasName(modules, crashtest::BaseName(run.exe)));
    EXPECT_TRUE(HasName(modules, "QDDebugApi.dll"));
}

// DIAGNOSTIC_CRASH=2 writes the minidump beside the log and names it in the record; the next
// crash's dump replaces the last one.
TEST(Crash, TheMinidumpHoldsTheExceptionTheThreadsAndTheModules) {
    const std::vector<std::string> dumping = {"DIAGNOSTIC_CRASH=2"};
    ClientRun run = crashtest::Place(QD_CRASH_CLIENT, dumping, "dump", kLibrary);
    {
        qdtest::Child child(run.exe, {"access-violation"}, crashtest::OptionsFor(run));
        crashtest::Finish(&run, child.Wait(crashtest::kDeadlineMs));
    }
    const ClientRun without = RunWay("access-violation", kWithoutKey, "dump-without");
    EXPECT_EQ(run.status, without.status);
    ExpectDumpOf(run, EXCEPTION_ACCESS_VIOLATION);
    {
        qdtest::Child child(run.exe, {"stack-overflow"}, crashtest::OptionsFor(run));
        crashtest::Finish(&run, child.Wait(crashtest::kDeadlineMs));
    }
    ExpectDumpOf(run, EXCEPTION_STACK_OVERFLOW);
}

}  // namespace
