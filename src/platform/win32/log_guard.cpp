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
// Every write of the word is made while holding the mutex. The next owner after a death is the
// one waiter that the system tells WAIT_ABANDONED, and it reads the word the dead one left:
//  - kIdle: the dead one held no count; nothing is missing.
//  - kHolding: the count is the dead one's, and nobody else can hold it (there is one): it is
//    given back at once, exactly once.
//  - kTaking or kGiving: the dead one died in a window of a few instructions around a wait or a
//    release, and the count may or may not be missing. The repairer waits for the count for a
//    short grace (kGraceMs): had, it was not missing (or a peer gave it back); not had, it is
//    taken as missing and given back.
// Before it gives a count back, a repairer sets the word to kTaking, so that when it dies too,
// its own successor takes the grace path and never gives back a second time blindly. A count
// given back that was not missing (only when a peer held it for longer than the grace at that
// moment: a peer stopped in a debugger) cannot raise the count above one, since the system
// refuses a release beyond the maximum: for a while two writers may then hold the guard at once,
// until the first release that finds the count at one, which the system refuses and so absorbs
// the extra count. A line stays whole meanwhile: each leaves in one write at the end of the file.
//
// Peers that take only the semaphore (older versions, other programs) keep working as before,
// and a count given back unsticks them too.
//
// The mutex and the semaphore are taken one after the other, not together: a wait for both at
// once (WaitForMultipleObjects with wait-all) returns only when both are free, so it never
// reports an abandoned mutex while the dead holder's count is missing, which is exactly the case
// to repair.
//
// No wait is without end: a writer that has waited kGuardWaitMs for the guard (a holder stopped
// in a debugger), and kGraceMs more when it repairs, writes its line without it, says so once on
// the debugger output, and from then on only tries the guard, without waiting, until it has it
// again.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {

constexpr DWORD kGuardWaitMs = 3000;
constexpr DWORD kGraceMs = 1000;

enum : LONG { kIdle = 0, kTaking = 1, kHolding = 2, kGiving = 3 };

struct SharedState {
    volatile LONG state;
};

struct Win32Guard {
    HANDLE semaphore;
    HANDLE owner;  // null when it could not be had: the semaphore alone, as peers take it
    HANDLE mapping;
    SharedState* shared;  // null with owner
    // The thread that holds the guard and how often; written by that thread only.
    volatile LONG holder;
    LONG depth;
    volatile LONG waitCut;  // the last wait ran out: only try, until a try gets it
    volatile LONG toldCut;
    char name[64];
};

void SetState(Win32Guard* g, LONG state) { InterlockedExchange(&g->shared->state, state); }

// Gives a count back; refused by the system, harmlessly, when the count is already one.
void GiveBackTheCount(Win32Guard* g) {
    SetState(g, kTaking);
    ReleaseSemaphore(g->semaphore, 1, nullptr);
}

DWORD Remaining(DWORD start, DWORD budget) {
    const DWORD spent = GetTickCount() - start;
    return spent >= budget ? 0 : budget - spent;
}

void Held(Win32Guard* g) {
    InterlockedExchange(&g->holder, static_cast<LONG>(GetCurrentThreadId()));
    g->depth = 1;
    InterlockedExchange(&g->waitCut, 0);
}

void Cut(Win32Guard* g) {
    InterlockedExchange(&g->waitCut, 1);
    if (InterlockedExchange(&g->toldCut, 1) != 0) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "QDDebugApi: %s has been held for %lu s by a process that does not go on; "
                  "lines are written without it until it is free\n",
                  g->name, static_cast<unsigned long>(kGuardWaitMs / 1000));
    OutputDebugStringA(text);
}

// Repairs what an owner that died holding the mutex left (see above). True when the repair
// itself got the count for the caller.
bool Repair(Win32Guard* g) {
    const LONG left = g->shared->state;
    if (left == kHolding) {
        GiveBackTheCount(g);
    } else if (left == kTaking || left == kGiving) {
        // The grace is waited in full, also by a writer that only tries: it decides whether a
        // count is given back.
        SetState(g, kTaking);
        if (WaitForSingleObject(g->semaphore, kGraceMs) == WAIT_OBJECT_0) return true;
        GiveBackTheCount(g);
    }
    return false;
}

// The semaphore alone, as a peer takes it: where the owner could not be had.
bool TakeSemaphoreOnly(Win32Guard* g, DWORD budget) {
    if (WaitForSingleObject(g->semaphore, budget) != WAIT_OBJECT_0) return false;
    Held(g);
    return true;
}

bool TakeOwnerAndSemaphore(Win32Guard* g, DWORD budget) {
    const DWORD start = GetTickCount();
    const DWORD got = WaitForSingleObject(g->owner, budget);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return false;
    bool counted = got == WAIT_ABANDONED && Repair(g);
    if (!counted) {
        SetState(g, kTaking);
        counted = WaitForSingleObject(g->semaphore, Remaining(start, budget)) == WAIT_OBJECT_0;
    }
    if (!counted) {
        SetState(g, kIdle);
        ReleaseMutex(g->owner);
        return false;
    }
    SetState(g, kHolding);
    Held(g);
    return true;
}

HANDLE CreateNamed(HANDLE (*create)(const char* name), const char* base, const char* suffix) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%s", base, suffix);
    return create(name);
}

HANDLE NewOwner(const char* name) { return CreateMutexA(nullptr, FALSE, name); }

HANDLE NewMapping(const char* name) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedState),
                              name);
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
    g->semaphore = semaphore;
    std::memcpy(g->name, name, std::strlen(name) + 1);
    g->owner = CreateNamed(&NewOwner, name, ".owner");
    g->mapping = CreateNamed(&NewMapping, name, ".state");
    if (g->mapping != nullptr)
        g->shared = static_cast<SharedState*>(
            MapViewOfFile(g->mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState)));
    if (g->owner == nullptr || g->shared == nullptr) {
        if (g->owner != nullptr) CloseHandle(g->owner);
        g->owner = nullptr;
        g->shared = nullptr;
    }
    SetLastError(created);  // whether the semaphore was another process's already
    return g;
}

void backend::GuardClose(GuardHandle guard) {
    auto* g = static_cast<Win32Guard*>(guard);
    if (g->shared != nullptr) UnmapViewOfFile(g->shared);
    if (g->mapping != nullptr) CloseHandle(g->mapping);
    if (g->owner != nullptr) CloseHandle(g->owner);
    CloseHandle(g->semaphore);
    delete g;
}

// One semaphore of that name for every log: other processes rely on the name.
bool backend::GuardAcquire(GuardHandle guard, const char* /*logPath*/) {
    auto* g = static_cast<Win32Guard*>(guard);
    if (g->holder == static_cast<LONG>(GetCurrentThreadId())) {
        ++g->depth;
        return true;
    }
    const DWORD budget = g->waitCut != 0 ? 0 : kGuardWaitMs;
    const bool held =
        g->owner != nullptr ? TakeOwnerAndSemaphore(g, budget) : TakeSemaphoreOnly(g, budget);
    if (!held) Cut(g);
    return true;
}

void backend::GuardRelease(GuardHandle guard) {
    auto* g = static_cast<Win32Guard*>(guard);
    if (g->holder != static_cast<LONG>(GetCurrentThreadId())) return;
    if (--g->depth > 0) return;
    InterlockedExchange(&g->holder, 0);
    if (g->owner == nullptr) {
        ReleaseSemaphore(g->semaphore, 1, nullptr);
        return;
    }
    SetState(g, kGiving);
    ReleaseSemaphore(g->semaphore, 1, nullptr);
    SetState(g, kIdle);
    ReleaseMutex(g->owner);
}

}  // namespace platform
}  // namespace qd
