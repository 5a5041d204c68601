// The crash's record: counted under stateLock where it can be had within a bound (not at all
// when the crashing thread holds it: it crashed inside the library, or in a host's notification),
// then written by the log's crash path.
#include "output/crash_record.h"

#include "core/state/state.h"
#include "output/log.h"

namespace qd {

namespace {

// How long the record waits for stateLock, which another thread may hold while a box waits for
// a person: the count is then taken without it.
constexpr unsigned kStateLockWaitMs = 2000;

int CountCrash(std::uint64_t crashThread) {
    DiagnosticState& s = State();
    const bool taken = !platform::LockHeldBy(&s.stateLock, crashThread) &&
                       platform::LockAcquireWithin(&s.stateLock, kStateLockWaitMs);
    CountMessage();
    const int counter = LoadMessagesCount();
    if (taken) platform::LockRelease(&s.stateLock);
    return counter;
}

}  // namespace

void RecordCrash(const platform::CrashReport& report) {
    const int counter = CountCrash(report.thread);
    // The program's path is stored once, before the capture could start, and never written again.
    WriteCrashLine(State().modulePath, report.text, report.stack, report.exactPlace, counter,
                   report.thread);
}

void ApplyCrashSetting(int setting, const char* dumpPath) {
    if (setting == kCrashRecord || setting == kCrashRecordAndDump) {
        platform::CrashCaptureStart(&RecordCrash, setting == kCrashRecordAndDump, dumpPath);
    } else {
        platform::CrashCaptureStop();
    }
}

}  // namespace qd
