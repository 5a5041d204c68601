// The recursive in-process lock on Win32: a critical section kept in the caller's storage; and
// the thread cancellation of POSIX, which Win32 threads do not have.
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

// There is no fork() here, so nothing is ever abandoned in a child.
void LockCreate(RecursiveLock* lock, void (* /*abandonedInChild*/)()) {
    InitializeCriticalSection(Section(lock));
}
void LockDestroy(RecursiveLock* lock) { DeleteCriticalSection(Section(lock)); }
void LockAcquire(RecursiveLock* lock) { EnterCriticalSection(Section(lock)); }
void LockRelease(RecursiveLock* lock) { LeaveCriticalSection(Section(lock)); }

// A held critical section names its owner by the thread's id.
bool LockHeldBy(RecursiveLock* lock, std::uint64_t thread) {
    const CRITICAL_SECTION* section = Section(lock);
    return section->RecursionCount > 0 &&
           static_cast<std::uint64_t>(reinterpret_cast<ULONG_PTR>(section->OwningThread)) == thread;
}

bool LockAcquireWithin(RecursiveLock* lock, unsigned milliseconds) {
    const DWORD start = GetTickCount();
    while (!TryEnterCriticalSection(Section(lock))) {
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(10);
    }
    return true;
}

int ThreadCancelDisable() { return 0; }
void ThreadCancelRestore(int /*previous*/) {}

}  // namespace platform
}  // namespace qd
