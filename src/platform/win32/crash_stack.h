// A crash's call stack on Win32, a private helper of crash_capture.cpp: the frames of the crashed
// thread from the context of its exception, and DbgHelp made ready before any crash, so that the
// watcher that describes the frames loads nothing then.
#ifndef QD_PLATFORM_WIN32_CRASH_STACK_H
#define QD_PLATFORM_WIN32_CRASH_STACK_H

#include <windows.h>

#include "platform/platform.h"

namespace qd {
namespace platform {
namespace win32 {

// Loads DbgHelp from the system folder for the frames' names (call_stack.cpp). Called by the
// capture's start.
void ReadyCrashSymbols();

// The frames of the thread whose registers context holds, by its chain of frame pointers, read
// with ReadProcessMemory so that a broken chain ends the walk and never faults: frames[0] is
// context's instruction; a failure in no module (a call through a null pointer) has the return
// address at the top of the stack after it. The leading frames in skip's range are left out
// (the library's own, where the context was taken inside it).
void CaptureStackFromContext(const CONTEXT& context, std::uintptr_t skipLow,
                             std::uintptr_t skipHigh, CallStack* stack);

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
