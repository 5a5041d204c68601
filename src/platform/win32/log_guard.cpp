// The cross-process log guard on Win32: a named semaphore with a single count.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

GuardHandle backend::GuardOpen(const char* name) {
    // Creating a semaphore that another process already created opens that one, so every
    // process shares one guard. A failure leaves the guard null, which makes it a no-op.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name);
    return semaphore;
}

void backend::GuardClose(GuardHandle guard) { CloseHandle(guard); }

// One semaphore of that name for every log: other processes rely on the name.
void backend::GuardAcquire(GuardHandle guard, const char* /*logPath*/) {
    WaitForSingleObject(guard, INFINITE);
}

void backend::GuardRelease(GuardHandle guard) { ReleaseSemaphore(guard, 1, nullptr); }

}  // namespace platform
}  // namespace qd
