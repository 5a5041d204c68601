// The crash's one recording: whose turn it is, the bounded wait for another thread's record, and
// the guarded steps that a fault inside the recording jumps back out of.
#include "platform/posix/crash/recorder.h"

#include <setjmp.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace qd {
namespace platform {
namespace posix {

namespace {

// How long a thread that crashes while another records waits for that record: longer than the
// record's own waits (the log guard's few seconds, stateLock's).
constexpr int kOtherRecordWaitSeconds = 10;

std::atomic<long> g_recorder{0};  // the kernel's id of the thread recording, 0 when none
std::atomic<bool> g_recorded{false};

// The guarded steps under way, the innermost last: the recording's, and the frames' inside it.
constexpr int kMaxSteps = 4;
sigjmp_buf g_steps[kMaxSteps];
std::atomic<int> g_stepDepth{0};

long KernelThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// Waits, a bounded time, until no thread records any more.
void WaitForOtherRecord() {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int i = 0; i < kOtherRecordWaitSeconds * 100; ++i) {
        if (g_recorder.load(std::memory_order_acquire) == 0) return;
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

std::atomic<CrashSink> g_crashSink{nullptr};

void SetCrashSink(CrashSink sink) { g_crashSink.store(sink, std::memory_order_release); }

RecordTurn BeginRecord() {
    const long self = KernelThreadId();
    long expected = 0;
    if (!g_recorder.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
        if (expected == self) return RecordTurn::kNested;
        WaitForOtherRecord();
        return RecordTurn::kNotNow;
    }
    if (!CrashCaptureOn() || g_recorded.load(std::memory_order_acquire)) {
        EndRecord();
        return RecordTurn::kNotNow;
    }
    return RecordTurn::kYours;
}

void DeliverRecord(const CrashReport& report) {
    g_recorded.store(true, std::memory_order_release);
    if (CrashSink sink = g_crashSink.load(std::memory_order_acquire)) sink(report);
}

void EndRecord() { g_recorder.store(0, std::memory_order_release); }

bool GuardedStep(void (*step)(void* context), void* context) {
    const int depth = g_stepDepth.load(std::memory_order_relaxed);
    if (depth == kMaxSteps) {
        step(context);
        return true;
    }
    if (sigsetjmp(g_steps[depth], 1) != 0) {
        g_stepDepth.store(depth, std::memory_order_relaxed);
        return false;
    }
    g_stepDepth.store(depth + 1, std::memory_order_relaxed);
    step(context);
    g_stepDepth.store(depth, std::memory_order_relaxed);
    return true;
}

void BackToGuardedStep() {
    const int depth = g_stepDepth.load(std::memory_order_relaxed);
    if (depth > 0) siglongjmp(g_steps[depth - 1], 1);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
