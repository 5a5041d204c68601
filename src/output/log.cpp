// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines. The file is the platform's text file: every LF of a line, the
// callers' texts included, is stored as the platform's newline (log_line.cpp).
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
    if (!guard.held()) return false;
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char header[128];
    int n = std::snprintf(header, sizeof header, "%s%s%s   %s%s%s", kLogHeaderTitle,
                          platform::kTextNewline, date, time, platform::kTextNewline,
                          platform::kTextNewline);
    if (!platform::LogFileStart(s.logFilePath, header, Terminated(header, sizeof header, n))) {
        unsigned long error = platform::LastError();
        guard.release();
        ReportOpenFailure(kStartFailureLine, s.logFilePath, error);
        return false;
    }
    return true;
}

}  // namespace qd

using qd::State;

extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line,
                                                        const char* text, int kind) {
    qd::DiagnosticState& s = State();
    // All of the line but its date, time and counter is built before the guard is taken, so
    // that other writers wait only for the write. Lines that fit the stack buffer cost no
    // allocation; longer ones are built on the heap so that they still leave in one write, and
    // are cut to the stack buffer only without memory.
    const qd::LineTail tail = qd::MakeLineTail(path, line, text, qd::platform::kTextNewline);
    char stackLine[qd::kStackLineSize];
    std::unique_ptr<char[]> big;
    char* buf = stackLine;
    std::size_t size = sizeof stackLine;
    const std::size_t need = qd::kLineHeadRoom + qd::LineTailLength(tail) + 1;
    if (need > size) {
        big.reset(new (std::nothrow) char[need]);
        if (big != nullptr) {
            buf = big.get();
            size = need;
        }
    }
    char* const tailStart = buf + qd::kLineHeadRoom;
    const std::size_t tailLength = qd::FormatLineTail(tailStart, size - qd::kLineHeadRoom, tail);

    // The date, the time and the counter are read under the guard, so that the lines of the
    // file follow one another in time and in count.
    qd::LogGuardScope guard;
    if (!guard.held()) return;  // the process is ending: see platform::GuardAcquire
    char date[9];
    char time[9];
    qd::platform::LocalDateTime(date, time);
    const char* start = qd::PutLineHead(tailStart, date, time, kind, qd::LoadMessagesCount());
    const std::size_t length = static_cast<std::size_t>(tailStart + tailLength - start);
    if (!qd::platform::LogFileAppend(s.logFilePath, start, length)) {
        unsigned long error = qd::platform::LastError();
        guard.release();
        qd::ReportOpenFailure(qd::kAppendFailureLine, s.logFilePath, error);
    }
}
