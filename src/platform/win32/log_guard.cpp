// The cross-process log guard on Win32: a named semaphore with a single count.
#include <windows.h>

#include "platform/platform.h"

namespace qd {
namespace platform {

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
