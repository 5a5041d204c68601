// The crash's record: counted under stateLock where it can be had within a bound (not at all
// when the crashing thread holds it: it crashed inside the library, or in a host's notification),
// then written by the log's crash path.
#include "output/crash_record.h"

#include "core/state/state.h"
#include "formats/log_line.h"
#include "formats/stack_text.h"
#include "output/log.h"
#include "output/message.h"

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

// The crash record's storage, used once: the head's room, the message line with a path and a
// text whose every LF may become two bytes, and every frame line.
constexpr std::size_t kCrashLineSize = kLineHeadRoom + 2 * (kPathSize + kCrashTextSize) + 64 +
                                       platform::kMaxStackFrames * kFrameLineMax + 1;
char g_crashLine[kCrashLineSize];
MessageBytes g_crashBytes;

}  // namespace

// The program's path is stored once, before the capture could start, and never written again.
void RecordCrash(const platform::CrashReport& report) {
    Message m{State().modulePath,
              0,
              report.text,
              kCrashKind,
              false,
              report.stack.count > 0 ? &report.stack : nullptr,
              &g_crashBytes,
              CountCrash(report.thread),
              {"", "", 0},
              true};
    g_crashBytes.BuildForCrash(m, report.exactPlace, g_crashLine, sizeof g_crashLine);
    LogCrash(m, report.thread);
}

void ApplyCrashSetting(int setting, const char* dumpPath) {
    if (setting == kCrashRecord || setting == kCrashRecordAndDump) {
        platform::CrashCaptureStart(&RecordCrash, setting == kCrashRecordAndDump, dumpPath);
    } else {
        platform::CrashCaptureStop();
    }
}

}  // namespace qd
