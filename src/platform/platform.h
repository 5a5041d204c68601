// The one seam between the library and the operating system. Everything the core needs from
// the system is declared here once; src/platform/win32/ implements it on the Windows APIs and
// src/platform/posix/ on our own code. CMake compiles exactly one of the two directories.
//
// Texts are zero-terminated byte strings. Every function that fills a caller's buffer takes the
// buffer's size in bytes and never writes past it.
#ifndef QD_PLATFORM_PLATFORM_H
#define QD_PLATFORM_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "formats/crash_text.h"
#include "formats/frame_info.h"
#include "formats/kept_logs.h"

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace qd {
namespace platform {

// ---- Message box styles and answers (the values of the Windows user interface) -------------
// The box itself, the debugger break and the process end are in platform/interactive.h.
constexpr unsigned kMbOk = 0x0000;
constexpr unsigned kMbAbortRetryIgnore = 0x0002;
constexpr unsigned kMbYesNo = 0x0004;
constexpr unsigned kMbIconError = 0x0010;
constexpr unsigned kMbIconQuestion = 0x0020;
constexpr unsigned kMbIconInformation = 0x0040;
constexpr unsigned kMbTaskModal = 0x2000;
constexpr unsigned kMbButtonMask = 0x000F;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

using WindowHandle = void*;
using ModuleHandle = void*;

// ---- Process ---------------------------------------------------------------------------------
// Full path of the process's executable into buf. Returns its length, or 0 when it is not
// available or does not fit in size bytes with its terminator (never a truncated path).
std::size_t ExecutablePath(char* buf, std::size_t size);

// The platform's last error code of the calling thread (GetLastError, errno).
unsigned long LastError();

// Text for an attached debugger's output window.
void DebugOutput(const char* text);

// Local date as MM/DD/YY and time as HH:MM:SS, 24-hour clock; each buffer holds 9 bytes.
// Returns the second they name, in seconds since the epoch: all three come from one reading of
// the clock, so that a line stamped with the fields hands LogFileAppend the second they show.
std::int64_t LocalDateTime(char date[9], char time[9]);

// The id of this process, as the system's tools show it.
unsigned long ProcessId();

// The value of the process's environment variable name into buf, terminated; returns its
// length, or kNoEnvironmentValue when the variable is not set. A value of size characters or
// more is not read: buf is left empty, and the length says how long it is. On POSIX a privileged
// process (set-user-ID, set-group-ID, file capabilities: AT_SECURE) takes nothing from its
// environment, which the user who started it chose, and finds no variable set. On Win32 no process
// runs with more rights than the one that made its environment (there is no set-user-ID; an
// elevated process gets an environment of its own), so every process reads it.
constexpr std::size_t kNoEnvironmentValue = static_cast<std::size_t>(-1);
std::size_t EnvironmentValue(const char* name, char* buf, std::size_t size);

// Writes text to the process's standard error, in one write where the system allows it;
// nothing where the process has none (a service).
void WriteStandardError(const char* text);

// ---- Modules ---------------------------------------------------------------------------------
// The module of that base name ("KORAX17") if the process has already loaded it, else null.
// The platform adds its own library prefix and extension. Never loads anything.
ModuleHandle FindLoadedModule(const char* baseName);
// An export of a module by name, or null.
void* FindSymbol(ModuleHandle module, const char* name);

// ---- Profile (INI) files ---------------------------------------------------------------------
// The entries of a section as "key=value\0...\0\0" in buf; returns the number of characters
// written, not counting the final terminator; 0 when the file or section is missing or empty.
std::size_t ProfileGetSection(const char* section, char* buf, std::size_t size, const char* file);
// Replaces the contents of a section with text (lines separated by CR LF), creating the file
// and the section when needed. False on failure.
bool ProfileWriteSection(const char* section, const char* text, const char* file);
// A key's value as an integer, with the platform's rules; def when absent or empty.
int ProfileGetInt(const char* section, const char* key, int def, const char* file);
// A key's value (blanks trimmed, quotes removed), cut to size - 1 characters; def when absent.
// Returns the number of characters copied.
std::size_t ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                             std::size_t size, const char* file);
// Sets one key, creating the file and section when needed. False on failure.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file);

// Holds the cross-process lock of a profile until ProfileUnlock, so that a read and the write
// made from it are one edit that no other process's edit can undo: every read and write above
// takes it for its own call, and a thread may take it again while it holds it. A holder that
// dies releases it; one that is alive but stopped is waited for a few seconds at most, and the
// caller then goes on without it (a write still replaces the file whole). On POSIX it is the
// lock of the profile's folder for the user, null when that folder cannot be examined (nothing
// can be read or written then); on Win32 a named mutex named after the folder's volume and index,
// one for every spelling of the folder, or after the profile's full path where the folder cannot
// be opened. Unlocking null does nothing.
using ProfileLockHandle = void*;
ProfileLockHandle ProfileLock(const char* file);
void ProfileUnlock(ProfileLockHandle lock);

// ---- Just-in-time debugger -------------------------------------------------------------------
// The system profile's value (GetProfileString); def when there is none.
std::size_t SystemProfileGetString(const char* section, const char* key, const char* def, char* buf,
                                   std::size_t size);
// Whether a just-in-time debugger is registered (the AeDebug key; a tracer on POSIX).
bool JitDebuggerRegistered();
// Whether a debugger has been attached since initialisation looked for one, asked when Retry
// is pressed: on POSIX, where "registered" means attached, whether a tracer is attached now, so
// that a debugger attached as the hint says takes the break; on Win32 false, since the
// just-in-time debugger that initialisation found registered is the one Retry hands over to.
bool DebuggerAttachedSinceStart();

// ---- Locks and threads -----------------------------------------------------------------------
// A recursive in-process lock in caller-owned storage. In the child of a fork() it is usable at
// once: free, or, when the forking thread held it, still held by that thread as often as
// before. When another thread held it, whatever that thread was doing under it does not go on
// in the child: abandonedInChild, when given, runs there to put that back in order.
struct RecursiveLock {
    alignas(16) unsigned char storage[128];
};
void LockCreate(RecursiveLock* lock, void (*abandonedInChild)() = nullptr);
void LockDestroy(RecursiveLock* lock);
void LockAcquire(RecursiveLock* lock);
void LockRelease(RecursiveLock* lock);
// For a crash, which must not wait for ever on a lock that its own thread, or a thread stopped
// with it, holds: whether the thread of that number (CrashReport::thread) holds the lock, and
// a take that waits milliseconds at most (true: taken, to be released).
bool LockHeldBy(RecursiveLock* lock, std::uint64_t thread);
bool LockAcquireWithin(RecursiveLock* lock, unsigned milliseconds);

// The cross-process log guard. GuardOpen names it; GuardAcquire takes it for the log at
// logPath. On POSIX a guard belongs to one log: the first path it is taken with binds it to that
// log's folder, so that processes writing different logs do not wait on each other. On Win32 it
// is the named semaphore of that name, whatever the path. Null when it could not be created;
// taking and releasing a null guard does nothing.
//
// No other process can make the wait endless: a holder that dies releases it, and a holder that
// is alive but stopped (a debugger, SIGSTOP) is waited for a few seconds at most; the writer then
// goes on without the guard (its line still leaves in one write, which stays whole where the
// system appends each write at once: Windows, POSIX on a local file system; not under wine), says
// so once, and takes the guard again as soon as it can. GuardAcquire is false only on POSIX after
// the library's exit handler, when the guard could not be had within a second: the caller then
// drops its line, and need not release. Releasing a guard the thread does not hold does nothing.
//
// GuardHeld tells whether the calling thread's take holds the guard itself, so that no other
// process's take of it goes on meanwhile: false after a take that went on without it, for a
// null guard, and for a thread that has no take. What moves or empties the log needs that: a
// start without it appends its header instead.
using GuardHandle = void*;
GuardHandle GuardOpen(const char* name);
void GuardClose(GuardHandle guard);
bool GuardAcquire(GuardHandle guard, const char* logPath);
bool GuardHeld(GuardHandle guard);
void GuardRelease(GuardHandle guard);
// For a crash: whether the thread of that number (CrashReport::thread) holds the guard, and a
// take that waits for the threads of this process no longer than GuardAcquire waits for other
// processes. True when the caller then holds it, and must release it.
bool GuardHeldBy(GuardHandle guard, std::uint64_t thread);
bool GuardAcquireBounded(GuardHandle guard, const char* logPath);

// Keeps the calling thread from being cancelled (pthread_cancel) until the matching restore,
// which takes the value the disable returned; a cancellation asked for meanwhile happens at the
// thread's next cancellation point after that. Nothing to do on Win32.
int ThreadCancelDisable();
void ThreadCancelRestore(int previous);

// The unwinding of a thread that ends inside a call (pthread_exit, a cancellation): a handler
// that catches everything must let it go on, by catching this first and rethrowing it.
#ifdef __GLIBCXX__
using ThreadUnwind = abi::__forced_unwind;
#else
struct ThreadUnwind {};  // never thrown: this runtime has no such unwinding
#endif

// ---- Files for the log -----------------------------------------------------------------------
// The newline of a text-mode file on this platform ("\r\n" or "\n").
extern const char kTextNewline[];
// Both calls write with one system call where the platform allows it, so that the lines of
// several processes never interleave, and return once the bytes are in the file. The caller
// holds the log guard. How the file is reached is the backend's choice: opened for each call,
// or kept open between calls for as long as it is still the log.
//
// Empties the log at path, creating it when missing, and writes text (size bytes; none when
// text is null). False when it cannot be opened, with the reason in LastError().
bool LogFileStart(const char* path, const char* text, std::size_t size);
// Appends one line (size bytes; none when text is null) to the log at path, creating it when
// missing. second is the second the line was stamped with (LocalDateTime's): a backend that
// keeps the log open looks the name up again when a line comes with another second than the
// last look's, and never reads the line's bytes to tell. False when the log cannot be opened,
// with the reason in LastError(); errors of the write itself lose the line (a line that a full
// disk took only in part is taken back).
bool LogFileAppend(const char* path, const char* text, std::size_t size, std::int64_t second);
// Starts the log at path as LogFileStart does, keeping what it held first: the kept logs beside
// it (formats/kept_logs.h) move up one number, the one at keep goes, the log becomes kept log
// 1, and a fresh log holding text takes its name. keep is cut to kMaxKeptLogs, and to the
// numbers whose paths fit in kKeptLogPathSize; 0 keeps nothing. The caller holds the log guard
// (GuardHeld), so no line of a writer that opens the log by its name is written meanwhile; a
// writer that holds the log open writes its lines, whole, to the kept log until it opens the
// name again.
// Kept logs and fresh log keep the files' owners and permissions.
//
// The log is emptied instead, as LogFileStart empties it, when there is nothing to keep (no
// log, or one no longer than text: a header without a message), when its name is no regular
// file (a link, whose target stays where it is) or one this user may not write, and on POSIX
// when a rename is refused (a folder that may not be written, a full disk, another user's kept
// log in a sticky folder). On Win32 a refused move never empties the log: where the log or a
// kept log cannot be moved (another program holds it open without sharing its deletion, as many
// viewers do), nothing is moved, or what was moved moves back, and text is appended to the log,
// which keeps its lines; the backend says so once on the debugger output. A kept name holding
// anything but a regular file (a folder, a link, a FIFO) is left as it is, never opened: the
// history ends below it. Returns as LogFileStart.
bool LogFileStartKeeping(const char* path, unsigned keep, const char* text, std::size_t size);
// Appends one line as LogFileAppend does, for a crash: the log opened for the line, with no
// lock of the library's taken and nothing allocated. The caller holds the log guard where it
// could have it.
bool LogFileAppendNow(const char* path, const char* text, std::size_t size);
// Starts the log at path by appending text (size bytes; none when text is null) after what it
// holds, creating it when missing: nothing is moved or emptied, so that runs of many processes
// follow each other in one log. Returns as LogFileStart.
bool LogFileStartAppending(const char* path, const char* text, std::size_t size);
// How many bytes the log at path holds (what its name leads to); 0 when it is missing or no
// regular file.
std::uint64_t LogFileSize(const char* path);

// ---- Call stack ------------------------------------------------------------------------------
// The stack of the calling thread at a report, as return addresses, and what can be said of each
// of them: the module it lies in and, where the module's symbol information allows, the
// function, the source file and the line.
constexpr int kMaxStackFrames = 32;
struct CallStack {
    int count;                      // frames captured, at most kMaxStackFrames
    void* frames[kMaxStackFrames];  // return addresses, the innermost first
};
// Captures the calling thread's stack, leaving out the leading frames of the library's own
// module, so that frames[0] is the client's frame that reported. Costs no lock and no file.
void CaptureStack(CallStack* stack);

// One frame as DescribeStack tells it: formats/frame_info.h.
using ::qd::FrameInfo;
// Describes the frames of a stack one by one, innermost first, calling describe for each with
// its index; the FrameInfo lives only for that call. Symbol information is read once per
// module and kept for the next stacks. Serialised inside: callers may call it from any thread,
// with stateLock or without, but never while holding the log guard (it may read files). The
// reading takes more stack than a small thread has, so a backend may describe, and call
// describe, on a stack of its own (POSIX does): describe must not throw or end the thread.
using FrameSink = void (*)(int index, const FrameInfo& frame, void* context);
void DescribeStack(const CallStack& stack, FrameSink describe, void* context);

// ---- Crashes ---------------------------------------------------------------------------------
// When the process itself fails (a fatal signal, an unhandled structured exception, an uncaught
// C++ exception, abort()), the platform catches it with handlers it installs at
// CrashCaptureStart and takes away at CrashCaptureStop and when the library is unloaded, putting
// back what was there before; it hands the crash to the sink it was given; and then it lets the
// process end as it would have ended without it: the previous handler runs, or the system's
// default action, so that the exit status, a core dump, a sanitizer's report, the system's error
// reporting and a just-in-time debugger are as they would have been.
//
// The sink runs once in the life of the process, on a stack of its own (an alternate signal stack
// on POSIX, a watcher thread on Win32), in a process whose heap may be broken and whose locks the
// crashing thread may hold: it allocates nothing and waits for nothing without a bound.
struct CrashReport {
    char text[kCrashTextSize];  // what happened (formats/crash_text.h)
    CallStack stack;            // the crashing thread's frames, innermost first; frames[0] is
                                // where it failed (not a return address) when exactPlace is set
    bool exactPlace;
    std::uint64_t thread;  // the crashing thread, as LockHeldBy and GuardHeldBy know it
};
using CrashSink = void (*)(const CrashReport& report);
// Starts catching crashes, or changes how when started already: with minidump (Win32) a
// minidump of the process is written to dumpPath first, replacing the last one, and named in
// the report's text. Called under stateLock. False when nothing could be installed.
bool CrashCaptureStart(CrashSink sink, bool minidump, const char* dumpPath);
// Takes the handlers away again; nothing when none are installed.
void CrashCaptureStop();
// Makes the calling thread ready for a crash of its own while the capture is on: on POSIX an
// alternate signal stack, where the thread has none of its own. Costs a load and a compare once
// done; every export calls it.
void CrashCaptureSeeThread();
// Describes the frames as DescribeStack does, with what can be had without a lock or an
// allocation: the module, the offset, the build id, and the function where the module's tables
// in memory name it. For the sink.
void DescribeCrashStack(const CallStack& stack, bool exactPlace, FrameSink describe, void* context);
// The local date and time as LocalDateTime gives them, without a lock: for the sink.
void CrashDateTime(char date[9], char time[9]);
// Tells text (size bytes) on standard error and the debugger output, as it is.
void CrashTell(const char* text, std::size_t size);

// ---- Trace texts ----------------------------------------------------------------------------
// Formats a client's printf-style trace with the printf family of the C runtime that the
// platform's own compiler builds clients against, since the client chose its arguments for
// that runtime's conversions (on Win32 a long double is a double, exponents have three digits
// and %I64d exists). A text that does not fit is cut to size - 1 characters; a format the runtime
// cannot format gives an empty text. buf is always terminated; size is at least 1.
void FormatTraceText(char* buf, std::size_t size, const char* format, std::va_list args);

// ---- Windows of the calling thread -----------------------------------------------------------
WindowHandle ActiveWindow();
bool WindowIsEnabled(WindowHandle window);
void WindowEnable(WindowHandle window, bool enable);

// ---- Host VARIANT and BSTR values ------------------------------------------------------------
// Storage of exactly one OLE Automation VARIANT of this platform (16 bytes on 32-bit systems,
// 24 on 64-bit ones); the host receives its address as a VARIANT pointer.
struct alignas(8) VariantSlot {
    unsigned char bytes[sizeof(void*) == 8 ? 24 : 16];
};
void VariantSetUI4(VariantSlot* v, std::uint32_t value);
// A VT_BSTR converted from ANSI text in the calling thread's code page; a null text gives a
// null string.
void VariantSetBstrFromAnsi(VariantSlot* v, const char* text);
void VariantClearSlot(VariantSlot* v);

// ---- Calls into the host module -------------------------------------------------------------
// Runs one call into the host. False when the host ended it with an exception that reaches us
// outside the language's own mechanism (on Win32 a structured exception carrying the C++
// exception of another compiler or runtime); such a call is abandoned at the host's side.
// C++ exceptions that the language can carry pass out unchanged.
bool CallHost(void (*call)(void* context), void* context);

// ---- Nobody watching: a debugger nobody attached --------------------------------------------
// Said after the notice "No Just-in-Time Debugger detected": on POSIX how to attach a debugger
// to this process (its id and a gdb line, on standard error); nothing on Win32.
void DebuggerAttachHint();

// ---- Loading and unloading of the shared library --------------------------------------------
// The backend's loader hook (loader.cpp) is what the system calls when a process loads the
// shared library and, on Win32, when it unloads it. It hands on to these two, which the library
// above defines (core/state/state.cpp), so that the platform includes nothing of the layers
// that build on it.
void OnLibraryLoad();
void OnLibraryUnload();

}  // namespace platform
}  // namespace qd

#endif
