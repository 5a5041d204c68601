// The log file QDDIAGNOSTIC.TXT. Every operation opens and closes the file under the
// cross-process log guard, and every line is built whole and leaves in one write, so lines of
// several processes never interleave and a line is on disk when the call returns.
#include "output/log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/state.h"
#include "output/dialog.h"
#include "platform/platform.h"

namespace qd {

namespace {

constexpr std::size_t kStackLineSize = 2048;
constexpr int kStartFailureLine = 742;
constexpr int kAppendFailureLine = 1258;
const char kOpenFailure[] = "Can't open log file %s, because of error: %x";

std::size_t Terminated(char* buf, std::size_t size, int written) {
    if (written < 0) {
        buf[0] = '\0';
        return 0;
    }
    std::size_t n = static_cast<std::size_t>(written);
    return n < size ? n : size - 1;
}

// Reports an open failure; the caller has released the log guard, since the report takes
// stateLock and another thread may hold stateLock while it waits for the guard.
void ReportOpenFailure(int siteLine, const char* path, unsigned long error) {
    char message[sizeof kOpenFailure + kPathSize + 16];
    if (std::snprintf(message, sizeof message, kOpenFailure, path, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    ShowAssertDialog(kOwnSourceName, siteLine, message, KIND_CRITICAL);
}

}  // namespace

bool StartLogFile() {
    DiagnosticState& s = State();
    LogGuardScope guard;
    platform::FileHandle file = platform::FileOpenForLog(s.logFilePath, true);
    if (file == platform::kNoFile) {
        unsigned long error = platform::LastError();
        guard.release();
        ReportOpenFailure(kStartFailureLine, s.logFilePath, error);
        return false;
    }
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char header[128];
    int n = std::snprintf(header, sizeof header, "%s%s%s   %s%s%s", kLogHeaderTitle,
                          platform::kTextNewline, date, time, platform::kTextNewline,
                          platform::kTextNewline);
    platform::FileWrite(file, header, Terminated(header, sizeof header, n));
    platform::FileClose(file);
    return true;
}

}  // namespace qd

using qd::State;

extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line,
                                                        const char* text, int kind) {
    qd::DiagnosticState& s = State();
    char date[9];
    char time[9];
    qd::platform::LocalDateTime(date, time);
    const int counter = qd::LoadMessagesCount();
    const char* newline = qd::platform::kTextNewline;

    // The line is built before the guard is taken, so other writers wait only for the open,
    // the write and the close. Lines that fit the stack buffer cost no allocation; longer ones
    // are built on the heap so that they still leave in one write, and are cut to the stack
    // buffer only without memory.
    char stackLine[qd::kStackLineSize];
    std::unique_ptr<char[]> big;
    char* buf = stackLine;
    std::size_t size = sizeof stackLine;
    const std::size_t need = qd::LogLineLength(path, text, counter, line, newline) + 1;
    if (need > size) {
        big.reset(new (std::nothrow) char[need]);
        if (big != nullptr) {
            buf = big.get();
            size = need;
        }
    }
    const std::size_t length =
        qd::FormatLogLine(buf, size, date, time, kind, counter, path, line, text, newline);

    qd::LogGuardScope guard;
    qd::platform::FileHandle file = qd::platform::FileOpenForLog(s.logFilePath, false);
    if (file == qd::platform::kNoFile) {
        unsigned long error = qd::platform::LastError();
        guard.release();
        qd::ReportOpenFailure(qd::kAppendFailureLine, s.logFilePath, error);
        return;
    }
    qd::platform::FileWrite(file, buf, length);
    qd::platform::FileClose(file);
}
