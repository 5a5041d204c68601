// The recursive in-process lock on Win32: a critical section kept in the caller's storage.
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

}  // namespace platform
}  // namespace qd
