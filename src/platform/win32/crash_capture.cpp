// The crash capture on Win32: the process's unhandled-exception filter, msvcrt's SIGABRT handler
// (abort() of a client that shares the library's C runtime), and a watcher thread made when the
// capture starts, which records the crash while the crashed thread waits for it.
//
// The crashed thread does as little as it can: it hands the exception to the watcher and waits
// for it, a bounded time. A stack overflow leaves it too little stack for anything more, and the
// watcher has a stack of its own to walk the crashed one's frames from the exception's context,
// describe them, write the minidump and the record. Then the crashed thread passes the exception
// on to the filter it replaced, and returns what that filter returns (or lets the search go on
// where there was none), so that the system's error reporting and a just-in-time debugger still
// get the crash. The abort handler hands its crash on the same way, then calls the handler it
// replaced; abort() then ends the process as always.
//
// Removal puts back the previous filter and handler where ours are still the ones installed;
// where a client installed its own over ours since, ours stays in its chain and passes
// everything straight on.
#include "platform/win32/crash_capture.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/win32/crash_dump.h"
#include "platform/win32/crash_stack.h"

namespace qd {
namespace platform {

namespace {

// How long the crashed thread waits for the watcher's record: a minidump of a large process
// takes a while.
constexpr DWORD kRecordWaitMs = 60000;
// How long it waits, after a stack overflow, for the watcher's end.
constexpr DWORD kWatcherEndWaitMs = 5000;

enum class CrashKind { kException, kAbort };

struct Request {
    CrashKind kind;
    EXCEPTION_POINTERS* exception;
    DWORD thread;
};

CrashSink volatile g_sink = nullptr;
bool g_minidump = false;
char g_dumpPath[MAX_PATH];

HANDLE g_watcher = nullptr;
HANDLE g_wake = nullptr;      // auto-reset: a crash for the watcher
HANDLE g_done = nullptr;      // auto-reset: the watcher's record of it is written
HANDLE g_quit = nullptr;      // manual-reset: the capture stops
HANDLE g_recorded = nullptr;  // manual-reset: the one crash is recorded, for other threads

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_filterOurs = false;
void (*g_previousAbort)(int) = SIG_DFL;
bool g_abortOurs = false;

volatile LONG g_crashed = 0;
Request g_request;
CrashReport g_report;
// abort()'s crash, as an exception for the watcher and the minidump.
CONTEXT g_abortContext;
EXCEPTION_RECORD g_abortRecord;
EXCEPTION_POINTERS g_abortPointers;

struct Range {
    std::uintptr_t low;
    std::uintptr_t high;
};

Range OwnRange() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&OwnRange), &self))
        return Range{0, 0};
    const auto* base = reinterpret_cast<const unsigned char*>(self);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto low = reinterpret_cast<std::uintptr_t>(self);
    return Range{low, low + nt->OptionalHeader.SizeOfImage};
}

// ---- The watcher -----------------------------------------------------------------------------

ExceptionFacts FactsOf(const EXCEPTION_RECORD& record) {
    ExceptionFacts f{};
    f.code = record.ExceptionCode;
    f.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    f.parameterCount = record.NumberParameters < 3 ? record.NumberParameters : 3;
    for (unsigned i = 0; i < f.parameterCount; ++i)
        f.parameters[i] = record.ExceptionInformation[i];
    f.addressDigits = static_cast<int>(2 * sizeof(void*));
    return f;
}

void Describe(const Request& r, CrashReport* report) {
    if (r.kind == CrashKind::kAbort) {
        const SignalFacts abortFacts{
            CrashSignal::kAbrt, SIGABRT, SignalCause::kRaisedByItself, 0, false, 0};
        FormatSignalText(report->text, sizeof report->text, abortFacts);
    } else {
        FormatExceptionText(report->text, sizeof report->text,
                            FactsOf(*r.exception->ExceptionRecord));
    }
    // abort()'s context was taken inside the library: its frames there are left out.
    const Range skip = r.kind == CrashKind::kAbort ? OwnRange() : Range{0, 0};
    win32::CaptureStackFromContext(*r.exception->ContextRecord, skip.low, skip.high,
                                   &report->stack);
    report->exactPlace = r.kind == CrashKind::kException;
    report->thread = r.thread;
}

void Record(const Request& r) {
    CrashReport& report = g_report;
    Describe(r, &report);
    if (g_minidump) {
        DWORD error = ERROR_SUCCESS;
        const bool written = win32::WriteMinidump(g_dumpPath, r.thread, r.exception, &error);
        AppendDumpNote(report.text, sizeof report.text, std::strlen(report.text), g_dumpPath,
                       written, error);
    }
    if (CrashSink sink = g_sink) sink(report);
}

bool IsStackOverflow(const Request& r) {
    return r.kind == CrashKind::kException &&
           r.exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
}

// One crash is recorded in the life of the process; then the watcher keeps out of the way of
// the process's end. A thread of ours that returned before that end would change it (wine gives
// a process whose thread has returned status 0 for its crash), so the watcher stays until the
// crashed thread has ended. After a stack overflow it is ended instead, in its wait, before the
// crashed thread goes on: that thread has too little stack left for the system to go on with
// the exception, and a system that then ends just that thread (wine) ends the process with it
// only where it was the last.
DWORD WINAPI WatcherMain(void*) {
    HANDLE events[2] = {g_wake, g_quit};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    Record(g_request);
    SetEvent(g_recorded);
    if (IsStackOverflow(g_request)) {
        SignalObjectAndWait(g_done, g_quit, INFINITE, FALSE);
        return 0;
    }
    HANDLE crashed = OpenThread(SYNCHRONIZE, FALSE, g_request.thread);
    SetEvent(g_done);
    if (crashed == nullptr) return 0;
    HANDLE ends[2] = {crashed, g_quit};
    WaitForMultipleObjects(2, ends, FALSE, INFINITE);
    CloseHandle(crashed);
    return 0;
}

void CloseEvents() {
    for (HANDLE* h : {&g_wake, &g_done, &g_quit, &g_recorded}) {
        if (*h != nullptr) CloseHandle(*h);
        *h = nullptr;
    }
}

bool StartWatcher() {
    if (g_watcher != nullptr) return true;
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_recorded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_wake != nullptr && g_done != nullptr && g_quit != nullptr && g_recorded != nullptr)
        g_watcher = CreateThread(nullptr, 0, &WatcherMain, nullptr, 0, nullptr);
    if (g_watcher == nullptr) CloseEvents();
    return g_watcher != nullptr;
}

// The DLL's unload, under the loader's lock, which the end of a thread waits for: the watcher,
// idle in its wait, is ended where it stands.
void EndWatcher() {
    if (g_watcher == nullptr) return;
    TerminateThread(g_watcher, 0);
    WaitForSingleObject(g_watcher, 1000);
    CloseHandle(g_watcher);
    g_watcher = nullptr;
    CloseEvents();
}

// ---- The crashed thread ----------------------------------------------------------------------

// Hands the crash to the watcher and waits for its record. A thread that crashes while another
// one's crash is recorded waits for that record, and records nothing.
void HandToWatcher(CrashKind kind, EXCEPTION_POINTERS* exception) {
    if (g_sink == nullptr || g_watcher == nullptr) return;
    if (InterlockedCompareExchange(&g_crashed, 1, 0) != 0) {
        WaitForSingleObject(g_recorded, kRecordWaitMs);
        return;
    }
    g_request = Request{kind, exception, GetCurrentThreadId()};
    SetEvent(g_wake);
    if (WaitForSingleObject(g_done, kRecordWaitMs) == WAIT_OBJECT_0 && IsStackOverflow(g_request)) {
        TerminateThread(g_watcher, 0);
        WaitForSingleObject(g_watcher, kWatcherEndWaitMs);
    }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    HandToWatcher(CrashKind::kException, exception);
    return g_previousFilter != nullptr ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// msvcrt has put SIGABRT back to its default before it calls this, as the C standard has it.
void __cdecl OnAbort(int sig) {
    RtlCaptureContext(&g_abortContext);
    std::memset(&g_abortRecord, 0, sizeof g_abortRecord);
    g_abortRecord.ExceptionCode = 0x40000015u;  // STATUS_FATAL_APP_EXIT, as abort() is told
    g_abortRecord.ExceptionAddress = reinterpret_cast<void*>(g_abortContext.Eip);
    g_abortPointers.ExceptionRecord = &g_abortRecord;
    g_abortPointers.ContextRecord = &g_abortContext;
    HandToWatcher(CrashKind::kAbort, &g_abortPointers);
    if (g_previousAbort != SIG_DFL && g_previousAbort != SIG_IGN && g_previousAbort != SIG_ERR)
        g_previousAbort(sig);
}

// ---- Install and removal ---------------------------------------------------------------------

void InstallHandlers() {
    if (!g_filterOurs) {
        g_previousFilter = SetUnhandledExceptionFilter(&OnUnhandledException);
        g_filterOurs = true;
    }
    if (!g_abortOurs) {
        void (*previous)(int) = std::signal(SIGABRT, &OnAbort);
        if (previous != SIG_ERR) {
            g_previousAbort = previous;
            g_abortOurs = true;
        }
    }
}

// A filter or handler installed over ours since is put back, and ours stays in its chain.
void RemoveHandlers() {
    if (g_filterOurs) {
        LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_previousFilter);
        if (current == &OnUnhandledException) {
            g_filterOurs = false;
        } else {
            SetUnhandledExceptionFilter(current);
        }
    }
    if (g_abortOurs) {
        void (*current)(int) = std::signal(SIGABRT, g_previousAbort);
        if (current == &OnAbort) {
            g_abortOurs = false;
        } else if (current != SIG_ERR) {
            std::signal(SIGABRT, current);
        }
    }
}

}  // namespace

bool CrashCaptureStart(CrashSink sink, bool minidump, const char* dumpPath) {
    if (sink == nullptr) return false;
    g_minidump = minidump;
    std::snprintf(g_dumpPath, sizeof g_dumpPath, "%s", dumpPath != nullptr ? dumpPath : "");
    if (minidump) win32::ReadyMinidump();
    win32::ReadyCrashSymbols();
    if (!StartWatcher()) return false;
    g_sink = sink;
    InstallHandlers();
    return true;
}

// The watcher stays, idle, for a later start: a thread of ours that ended would change how
// wine ends the process at a crash (above).
void CrashCaptureStop() {
    g_sink = nullptr;
    RemoveHandlers();
}

void CrashCaptureSeeThread() {}

void win32::StopCrashCaptureAtUnload(bool processEnding) {
    g_sink = nullptr;
    RemoveHandlers();
    if (!processEnding) EndWatcher();
}

}  // namespace platform
}  // namespace qd
