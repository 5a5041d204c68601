// The cross-process log guard on Win32: the named semaphore with a single count that every
// process of the library shares, under the name other programs rely on, with an owner beside it
// that the system releases when its process dies, so that a killed holder's count is given back.
//
// A semaphore has no owner: a process ended while it holds the count (the task manager,
// TerminateProcess, a crash) never gives it back, and every writer would wait for ever. So a
// writer of ours first takes the named mutex "<name>.owner", then the semaphore, and records in
// a shared word ("<name>.state", a named mapping) how far it is:
//
//   kIdle     the owner holds no count (before taking it, and after giving it back)
//   kTaking   the owner is waiting for the count, or has just got it
//   kHolding  the owner holds the count
//   kGiving   the owner is giving it back, or has just done so
//
// Every write of the word is made while holding the mutex, so of our writers only the one that
// holds the mutex waits for the count or holds it. The next owner after a death is the one waiter
// that the system tells WAIT_ABANDONED, and it reads the word the dead one left:
//  - kHolding: the count is the dead one's: it is given back at once, exactly once.
//  - kIdle: the dead one held no count; nothing is missing.
//  - kTaking or kGiving: the dead one died in a window of a few instructions around a wait or a
//    release, and the count may or may not be missing. Nothing is done at once: the wait for the
//    count that follows gets it when it is there, and gives one back when it does not come (below).
// Before it gives a count back, the owner sets the word to kTaking, so that when it dies too, its
// successor waits for the count and never gives one back blindly a second time.
//
// A count can also be lost where no owner is left to be found abandoned: when the killed holder
// was the only process of ours with the guard open (the system then destroys the mutex and the
// word with it, and the next writer makes fresh ones), or when a peer that takes only the
// semaphore dies holding it. So a writer that holds the mutex, and whose wait for the count has
// run out, gives one count back itself and takes it as its own take ("made anew"). It holds the
// mutex, so no writer of ours has the count: peers have kept it from us for the whole wait (at
// least kMintAfterMs, kGuardWaitMs when the mutex came at once), or the count is lost. It is
// made anew only after such a wait, never after a mere try. Then:
//  - The system never lets the count above one: a release that finds it at one is refused and
//    changes nothing, so there is never more than one free count.
//  - The count that was lost is there again: one count among the processes that go on.
//  - A peer that was only stopped (a debugger) keeps the count it has, and among the processes
//    that go on there is still one count. When it goes on, it writes its line alongside whoever
//    holds that count, then gives its own back: the first of the two releases that finds the
//    count at one is refused, and one count is left. Such a doubled holding lasts one line of
//    the stopped peer's, and each line leaves in one write at the end of the file, so lines stay
//    whole; a writer that did not wait any more wrote alongside the stopped peer just the same.
//    (Under wine such a write is not one append: two at once can land at the same end, one over
//    the other, as two writes without the guard can.)
//  - A peer that kept the count that long and is going on (a slow disk) shares it the same way,
//    until one of the two releases is refused.
// Giving back the count of an owner that died holding it (kHolding) restores what was there: it
// adds no extra count, whatever a stopped peer still holds.
//
// Peers that take only the semaphore (older versions, other programs) keep working as before,
// and a count given back unsticks them too. The repair needs the owner: where another program
// took the name "<name>.owner" or "<name>.state" for an object of another kind, the pair goes by
// the next names (OpenOwner), and the guard is semaphore-only, with nobody to make a lost count
// anew, only when every pair of names is taken.
//
// Whether the calling thread holds the guard, and how often, is kept in a thread-local slot, not
// as a thread id: a thread ended while it holds the guard (TerminateThread, which abandons its
// mutex and leaves its count taken) takes its slot with it, so a later thread that the system
// gives the same id takes the guard for real, and as the owner's next holder gives the dead
// one's count back.
//
// The mutex and the semaphore are taken one after the other, not together: a wait for both at
// once (WaitForMultipleObjects with wait-all) returns only when both are free, so it never
// reports an abandoned mutex while the dead holder's count is missing, which is exactly the case
// to repair.
//
// No wait is without end: a take waits for the count until kGuardWaitMs after it began, and
// kGraceMs more for a count made anew; for the mutex it waits as long as both (kOwnerWaitMs), so
// that a writer of ours that makes the count anew does not make those behind it give up, and a
// take that had the mutex too late to make the count anew waits for it until then. A writer
// whose wait for the mutex ran out (a writer of ours stopped in a debugger while holding it)
// writes its line without the guard (in one write: whole on Windows, which appends each write at
// the end at once; under wine appends of several processes at once are not atomic, and such a
// line can be lost under another's or merged with it), says so once on the debugger output, and
// from then on only tries the mutex, without waiting, until a take has the guard again; once it
// has the mutex it waits for the count as always. The same when the wait for the count was too
// short to make it anew, or when the count made anew went to another process that kept it past
// the grace.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {

// The count is waited for until this long after the take began, and then made anew.
constexpr DWORD kGuardWaitMs = 3000;
// How long a count made anew is waited for: peers that were waiting before get it first.
constexpr DWORD kGraceMs = 1000;
// How long a take lasts at most. The mutex is waited for that long: as long as a writer of ours
// that goes on may hold it while it waits for the count and makes it anew, so that the writers of
// ours behind it do not give up meanwhile.
constexpr DWORD kOwnerWaitMs = kGuardWaitMs + kGraceMs;
// A wait for the count shorter than this never makes it anew. When the mutex came so late (after
// another writer of ours held it while it made the count anew, which it has just given back), the
// count is waited for until the end of the take instead.
constexpr DWORD kMintAfterMs = 1000;

enum : LONG { kIdle = 0, kTaking = 1, kHolding = 2, kGiving = 3 };

struct SharedState {
    volatile LONG state;
};

struct Win32Guard {
    HANDLE semaphore;
    HANDLE owner;  // null when it could not be had: the semaphore alone, as peers take it
    HANDLE mapping;
    SharedState* shared;  // null with owner
    // How often the calling thread holds the guard, in a thread-local slot of the guard's own:
    // a thread's slot goes with the thread, so a thread ended while it held the guard
    // (TerminateThread) leaves nothing that a later thread given the same id would take for its
    // own holding.
    DWORD depthSlot;
    // The id of the thread holding it, for a crash's record written by another thread (the
    // watcher), which cannot read the holder's slot; 0 when free. A thread ended while holding
    // it leaves its id, which costs a later crash of a thread given that id only the guard.
    volatile LONG holderThread;
    volatile LONG waitCut;  // the last take ran out: only try the mutex, until a take holds
    volatile LONG toldCut;
    volatile LONG toldMade;
    char name[64];
};

void SetState(Win32Guard* g, LONG state) { InterlockedExchange(&g->shared->state, state); }

// Gives a count back; refused by the system, harmlessly, when the count is already one. True
// when the count was given.
bool GiveBackTheCount(Win32Guard* g) {
    SetState(g, kTaking);
    return ReleaseSemaphore(g->semaphore, 1, nullptr) != FALSE;
}

DWORD Remaining(DWORD start, DWORD budget) {
    const DWORD spent = GetTickCount() - start;
    return spent >= budget ? 0 : budget - spent;
}

std::uintptr_t Depth(const Win32Guard* g) {
    return reinterpret_cast<std::uintptr_t>(TlsGetValue(g->depthSlot));
}

void SetDepth(Win32Guard* g, std::uintptr_t depth) {
    TlsSetValue(g->depthSlot, reinterpret_cast<void*>(depth));
}

void Held(Win32Guard* g) {
    SetDepth(g, 1);
    InterlockedExchange(&g->holderThread, static_cast<LONG>(GetCurrentThreadId()));
    InterlockedExchange(&g->waitCut, 0);
}

// The take that began at start ran out.
void Cut(Win32Guard* g, DWORD start) {
    InterlockedExchange(&g->waitCut, 1);
    if (InterlockedExchange(&g->toldCut, 1) != 0) return;
    const DWORD waited = GetTickCount() - start;
    char text[320];
    std::snprintf(text, sizeof text,
                  "QDDebugApi: %s has been held for %lu s by a process that does not go on; "
                  "lines are written without it until it is free, and a start of the log "
                  "appends its header instead of emptying the log\n",
                  g->name, static_cast<unsigned long>((waited + 500) / 1000));
    OutputDebugStringA(text);
}

void TellMadeAnew(Win32Guard* g, DWORD waitedMs) {
    if (InterlockedExchange(&g->toldMade, 1) != 0) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "QDDebugApi: %s has not been free for %lu s: its holder died or does not go "
                  "on. A count is given back; a holder that goes on later shares the guard until "
                  "it gives its own back\n",
                  g->name, static_cast<unsigned long>(waitedMs / 1000));
    OutputDebugStringA(text);
}

// Gives one count back and takes it, after a wait for it of waitedMs that ran out while holding
// the mutex (see above). True when the take has it.
bool MakeTheCountAnew(Win32Guard* g, DWORD waitedMs) {
    if (GiveBackTheCount(g)) TellMadeAnew(g, waitedMs);
    return WaitForSingleObject(g->semaphore, kGraceMs) == WAIT_OBJECT_0;
}

// Waits for the count while holding the mutex, for what is left of the bound, and makes it anew
// when that wait, long enough, ran out; a take that began at start ends within kOwnerWaitMs.
bool TakeTheCount(Win32Guard* g, DWORD start) {
    SetState(g, kTaking);
    DWORD wait = Remaining(start, kGuardWaitMs);
    const bool mayMakeAnew = wait >= kMintAfterMs;
    if (!mayMakeAnew) wait = Remaining(start, kOwnerWaitMs);
    if (WaitForSingleObject(g->semaphore, wait) == WAIT_OBJECT_0) return true;
    return mayMakeAnew && MakeTheCountAnew(g, wait);
}

// The semaphore alone, as a peer takes it: where the owner could not be had.
bool TakeSemaphoreOnly(Win32Guard* g, DWORD budget) {
    if (WaitForSingleObject(g->semaphore, budget) != WAIT_OBJECT_0) return false;
    Held(g);
    return true;
}

// ownerWait: kOwnerWaitMs, or 0 after a cut.
bool TakeOwnerAndSemaphore(Win32Guard* g, DWORD start, DWORD ownerWait) {
    const DWORD got = WaitForSingleObject(g->owner, ownerWait);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return false;
    if (got == WAIT_ABANDONED && g->shared->state == kHolding) GiveBackTheCount(g);
    if (!TakeTheCount(g, start)) {
        SetState(g, kIdle);
        ReleaseMutex(g->owner);
        return false;
    }
    SetState(g, kHolding);
    Held(g);
    return true;
}

// The owner and its state word go by "<name>.owner" and "<name>.state". Where another program
// took either name for an object of another kind (or one this user may not open), they go by
// the next pair, "<name>.owner.1" and "<name>.state.1", and so on: every process of ours that
// opens the guard finds the same pair, the first one that some process of ours already has
// open, else the first it can make, so that the guard runs semaphore-only only when every pair
// is taken.
constexpr unsigned kOwnerPairs = 4;

void PairName(const char* base, const char* what, unsigned pair, char (&name)[96]) {
    if (pair == 0)
        std::snprintf(name, sizeof name, "%s.%s", base, what);
    else
        std::snprintf(name, sizeof name, "%s.%s.%u", base, what, pair);
}

// Opens pair's owner and state word: only when its owner exists already, with existing, else
// making what is missing. False, with nothing left open, when either cannot be had.
bool OpenPair(Win32Guard* g, unsigned pair, bool existing) {
    char name[96];
    PairName(g->name, "owner", pair, name);
    HANDLE owner = existing ? OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name)
                            : CreateMutexA(nullptr, FALSE, name);
    if (owner == nullptr) return false;
    PairName(g->name, "state", pair, name);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(SharedState), name);
    void* view = mapping != nullptr
                     ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState))
                     : nullptr;
    if (view == nullptr) {
        if (mapping != nullptr) CloseHandle(mapping);
        CloseHandle(owner);
        return false;
    }
    g->owner = owner;
    g->mapping = mapping;
    g->shared = static_cast<SharedState*>(view);
    return true;
}

void OpenOwner(Win32Guard* g) {
    for (unsigned pair = 0; pair < kOwnerPairs; ++pair)
        if (OpenPair(g, pair, true)) return;
    for (unsigned pair = 0; pair < kOwnerPairs; ++pair)
        if (OpenPair(g, pair, false)) return;
}

}  // namespace

GuardHandle backend::GuardOpen(const char* name) {
    if (std::strlen(name) >= sizeof(Win32Guard::name)) return nullptr;
    // Creating a semaphore that another process already created opens that one, so every
    // process shares one guard. A failure leaves the guard null, which makes it a no-op.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name);
    if (semaphore == nullptr) return nullptr;
    const DWORD created = GetLastError();
    auto* g = new (std::nothrow) Win32Guard{};
    if (g == nullptr) {
        CloseHandle(semaphore);
        return nullptr;
    }
    g->depthSlot = TlsAlloc();
    if (g->depthSlot == TLS_OUT_OF_INDEXES) {
        CloseHandle(semaphore);
        delete g;
        return nullptr;
    }
    g->semaphore = semaphore;
    std::memcpy(g->name, name, std::strlen(name) + 1);
    OpenOwner(g);
    SetLastError(created);  // whether the semaphore was another process's already
    return g;
}

void backend::GuardClose(GuardHandle guard) {
    auto* g = static_cast<Win32Guard*>(guard);
    if (g->shared != nullptr) UnmapViewOfFile(g->shared);
    if (g->mapping != nullptr) CloseHandle(g->mapping);
    if (g->owner != nullptr) CloseHandle(g->owner);
    CloseHandle(g->semaphore);
    TlsFree(g->depthSlot);
    delete g;
}

// One semaphore of that name for every log: other processes rely on the name.
bool backend::GuardAcquire(GuardHandle guard, const char* /*logPath*/) {
    auto* g = static_cast<Win32Guard*>(guard);
    const std::uintptr_t depth = Depth(g);
    if (depth != 0) {
        SetDepth(g, depth + 1);
        return true;
    }
    const DWORD start = GetTickCount();
    const bool cut = g->waitCut != 0;
    const bool held = g->owner != nullptr ? TakeOwnerAndSemaphore(g, start, cut ? 0 : kOwnerWaitMs)
                                          : TakeSemaphoreOnly(g, cut ? 0 : kGuardWaitMs);
    if (!held) Cut(g, start);
    return true;
}

namespace {

void Release(Win32Guard* g) {
    const std::uintptr_t depth = Depth(g);
    if (depth == 0) return;
    SetDepth(g, depth - 1);
    if (depth > 1) return;
    InterlockedExchange(&g->holderThread, 0);
    if (g->owner == nullptr) {
        ReleaseSemaphore(g->semaphore, 1, nullptr);
        return;
    }
    SetState(g, kGiving);
    ReleaseSemaphore(g->semaphore, 1, nullptr);
    SetState(g, kIdle);
    ReleaseMutex(g->owner);
}

}  // namespace

bool backend::GuardHeldBy(GuardHandle guard, std::uint64_t thread) {
    const LONG holder = static_cast<Win32Guard*>(guard)->holderThread;
    return holder != 0 && static_cast<std::uint64_t>(static_cast<DWORD>(holder)) == thread;
}

// A take waits kOwnerWaitMs at most, for the threads of this process as for other processes.
bool backend::GuardAcquireBounded(GuardHandle guard, const char* logPath) {
    backend::GuardAcquire(guard, logPath);
    return Depth(static_cast<Win32Guard*>(guard)) != 0;
}

// Held() marks a take that has the count; a take that went on without it marks nothing. The
// caller's last error is left as it was, as below.
bool backend::GuardHeld(GuardHandle guard) {
    const DWORD error = GetLastError();
    const bool held = Depth(static_cast<Win32Guard*>(guard)) != 0;
    SetLastError(error);
    return held;
}

// The caller's last error is left as it was: reading the thread's slot sets it.
void backend::GuardRelease(GuardHandle guard) {
    const DWORD error = GetLastError();
    Release(static_cast<Win32Guard*>(guard));
    SetLastError(error);
}

}  // namespace platform
}  // namespace qd
