// Locks on Win32: the recursive in-process lock is a critical section kept in the caller's
// storage; the cross-process log guard is a named semaphore with a single count.
#include <windows.h>

#include "platform/platform.h"

namespace qd {
namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(RecursiveLock::storage),
              "RecursiveLock storage too small for a CRITICAL_SECTION");
static_assert(alignof(CRITICAL_SECTION) <= alignof(RecursiveLock),
              "RecursiveLock storage misaligned for a CRITICAL_SECTION");

namespace {
CRITICAL_SECTION* Section(RecursiveLock* lock) {
    return reinterpret_cast<CRITICAL_SECTION*>(lock->storage);
}
}  // namespace

void LockCreate(RecursiveLock* lock) { InitializeCriticalSection(Section(lock)); }
void LockDestroy(RecursiveLock* lock) { DeleteCriticalSection(Section(lock)); }
void LockAcquire(RecursiveLock* lock) { EnterCriticalSection(Section(lock)); }
void LockRelease(RecursiveLock* lock) { LeaveCriticalSection(Section(lock)); }

GuardHandle GuardOpen(const char* name) {
    // Creating a semaphore that another process already created opens that one, so every
    // process shares one guard. A failure leaves the guard null, which makes it a no-op.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name);
    return semaphore;
}

void GuardClose(GuardHandle guard) {
    if (guard != nullptr) {
        CloseHandle(guard);
    }
}

void GuardAcquire(GuardHandle guard) {
    if (guard != nullptr) {
        WaitForSingleObject(guard, INFINITE);
    }
}

void GuardRelease(GuardHandle guard) {
    if (guard != nullptr) {
        ReleaseSemaphore(guard, 1, nullptr);
    }
}

}  // namespace platform
}  // namespace qd
