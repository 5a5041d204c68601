// The log file QDDIAGNOSTIC.TXT. Every operation opens and closes the file under the
// cross-process log guard, and every line is built whole and leaves in one write, so lines of
// several processes never interleave and a line is on disk when the call returns.
#include "output/log.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/state.h"
#include "output/dialog.h"
#include "platform/platform.h"

namespace qd {

namespace {

constexpr std::size_t kStackLineSize = 2048;
constexpr int kStartFailureLine = 742;
constexpr int kAppendFailureLine = 1258;
const char kLogHeaderTitle[] = "* Quadrel Diagnostic Log File *";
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
    std::snprintf(message, sizeof message, kOpenFailure, path, static_cast<unsigned>(error));
    ShowAssertDialog(kOwnSourceName, siteLine, message, KIND_CRITICAL);
}

}  // namespace

const char* KindWord(int kind) {
    switch (kind) {
        case KIND_CRITICAL: return "CRITICAL ERROR";
        case KIND_TRACE: return "TRACE";
        default: return "ASSERT";  // other kinds are routed as assertions
    }
}

std::size_t FormatLogLine(char* buf, std::size_t size, const char* date, const char* time, int kind,
                          int counter, const char* path, int line, const char* text,
                          const char* newline) {
    if (path == nullptr) path = "(null)";
    std::size_t newlineLength = std::strlen(newline);
    if (size <= newlineLength) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    // The fields go into the room before the newline, which is always appended.
    std::size_t room = size - newlineLength;
    const bool narrow = counter < 10000;
    int written;
    if (text != nullptr) {
        written = std::snprintf(
            buf, room, narrow ? "%s %s %s % 4d%s%s%s%d%s%s" : "%s %s %s %d%s%s%s%d%s%s", date, time,
            KindWord(kind), counter, ", ", path, ", line ", line, ". MESSAGE: ", text);
    } else {
        written = std::snprintf(buf, room, narrow ? "%s %s %s % 4d%s%s%s%d" : "%s %s %s %d%s%s%s%d",
                                date, time, KindWord(kind), counter, ", ", path, ", line ", line);
    }
    std::size_t n = Terminated(buf, room, written);
    std::memcpy(buf + n, newline, newlineLength + 1);
    return n + newlineLength;
}

std::size_t LogLineLength(const char* path, const char* text, int counter, int line,
                          const char* newline) {
    char sample[16];
    char fixed[64];
    // Date, time, the longest kind word, counter and line bound the fixed part.
    std::size_t numbers =
        static_cast<std::size_t>(std::snprintf(sample, sizeof sample, "% 4d", counter) +
                                 std::snprintf(fixed, sizeof fixed, "%d", line));
    return 8 + 1 + 8 + 1 + 14 + 1 + numbers + 2 + std::strlen(path ? path : "(null)") + 7 +
           (text ? 11 + std::strlen(text) : 0) + std::strlen(newline);
}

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
    qd::LogGuardScope guard;
    qd::platform::FileHandle file = qd::platform::FileOpenForLog(s.logFilePath, false);
    if (file == qd::platform::kNoFile) {
        unsigned long error = qd::platform::LastError();
        guard.release();
        qd::ReportOpenFailure(qd::kAppendFailureLine, s.logFilePath, error);
        return;
    }
    char date[9];
    char time[9];
    qd::platform::LocalDateTime(date, time);
    const int counter = qd::LoadMessagesCount();
    const char* newline = qd::platform::kTextNewline;

    // Lines that fit the stack buffer cost no allocation; longer ones are built on the heap so
    // that they still leave in one write, and are cut to the stack buffer only without memory.
    char stackLine[qd::kStackLineSize];
    char* buf = stackLine;
    std::size_t size = sizeof stackLine;
    std::size_t need = qd::LogLineLength(path, text, counter, line, newline) + 1;
    if (need > size) {
        char* big = new (std::nothrow) char[need];
        if (big != nullptr) {
            buf = big;
            size = need;
        }
    }
    std::size_t length =
        qd::FormatLogLine(buf, size, date, time, kind, counter, path, line, text, newline);
    qd::platform::FileWrite(file, buf, length);
    qd::platform::FileClose(file);
    if (buf != stackLine) delete[] buf;
}
