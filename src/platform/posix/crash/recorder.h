// The one recording of a crash in the life of the process, a private helper of crash/: the
// signal handlers and the terminate handler both record through here, so that a crash leaves
// one record however many handlers it passes through (an uncaught exception's terminate, then
// the abort() it ends in), and so that a second thread that crashes meanwhile waits for the
// first record instead of ending the process under it.
//
// Everything here may run in a signal handler: no allocation, no lock, and every wait bounded.
#ifndef QD_PLATFORM_POSIX_CRASH_RECORDER_H
#define QD_PLATFORM_POSIX_CRASH_RECORDER_H

#include <atomic>

#include "platform/platform.h"

namespace qd {
namespace platform {
namespace posix {

// The sink of the started capture; null when stopped. Set under stateLock.
void SetCrashSink(CrashSink sink);
extern std::atomic<CrashSink> g_crashSink;
inline bool CrashCaptureOn() { return g_crashSink.load(std::memory_order_acquire) != nullptr; }

enum class RecordTurn {
    kYours,   // record it, then EndRecord
    kNotNow,  // the capture is off, or the crash is recorded already (by this thread or
              // another, which was waited for): pass it on
    kNested,  // this thread is recording already: a fault inside the record
};
RecordTurn BeginRecord();
// Hands the report to the sink, and marks the crash recorded.
void DeliverRecord(const CrashReport& report);
void EndRecord();

// Runs step(context) so that a fault inside it comes back here: false then, and the recording
// goes on without what the step was making (the frames of a broken stack, say). Only for the
// thread that records; a step may run steps of its own.
bool GuardedStep(void (*step)(void* context), void* context);
// For a signal handler entered by a fault of the recording thread (kNested): back into the
// step that faulted, when one is running; returns only when none is.
void BackToGuardedStep();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
