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
    if (std::snprintf(message, sizeof message, kOpenFailure, path, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    ShowAssertDialog(kOwnSourceName, siteLine, message, KIND_CRITICAL);
}

// The characters of a decimal number as "%d" prints it, or with blankSign as "% 4d" does (a
// blank or '-' in front, then at least four characters, right-aligned).
struct Decimal {
    char text[16];
    std::size_t length;
};

Decimal FormatDecimal(int value, bool blankSign) {
    Decimal d;
    char* end = d.text + sizeof d.text;
    char* p = end;
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    } else if (blankSign) {
        *--p = ' ';
    }
    while (blankSign && end - p < 4) *--p = ' ';
    d.length = static_cast<std::size_t>(end - p);
    std::memmove(d.text, p, d.length);
    return d;
}

// Appends into a buffer of fixed room and drops what does not fit, as snprintf does; the
// formats of a log line are this fixed, so building it by hand keeps the hot path short.
class LineWriter {
public:
    LineWriter(char* buf, std::size_t room) : at_(buf), left_(room - 1) {}
    void Bytes(const char* text, std::size_t n) {
        if (n > left_) n = left_;
        std::memcpy(at_, text, n);
        at_ += n;
        left_ -= n;
        written_ += n;
    }
    void Text(const char* text) { Bytes(text, std::strlen(text)); }
    void Number(int value, bool blankSign) {
        Decimal d = FormatDecimal(value, blankSign);
        Bytes(d.text, d.length);
    }
    // Terminates and returns the number of characters written.
    std::size_t Finish() {
        *at_ = '\0';
        return written_;
    }

private:
    char* at_;
    std::size_t left_;
    std::size_t written_ = 0;
};

}  // namespace

const char* KindWord(int kind) {
    switch (kind) {
        case KIND_CRITICAL: return "CRITICAL ERROR";
        case KIND_TRACE: return "TRACE";
        default: return "ASSERT";  // other kinds are routed as assertions
    }
}

// The fields in the order of "%s %s %s % 4d%s%s%s%d%s%s" (a counter from 10000 on as "%d"), or
// of the same up to the line number when there is no text.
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
    LineWriter out(buf, size - newlineLength);
    out.Text(date);
    out.Bytes(" ", 1);
    out.Text(time);
    out.Bytes(" ", 1);
    out.Text(KindWord(kind));
    out.Bytes(" ", 1);
    out.Number(counter, counter < 10000);
    out.Bytes(", ", 2);
    out.Text(path);
    out.Bytes(", line ", 7);
    out.Number(line, false);
    if (text != nullptr) {
        out.Bytes(". MESSAGE: ", 11);
        out.Text(text);
    }
    std::size_t n = out.Finish();
    std::memcpy(buf + n, newline, newlineLength + 1);
    return n + newlineLength;
}

std::size_t LogLineLength(const char* path, const char* text, int counter, int line,
                          const char* newline) {
    // Date, time, the longest kind word, counter and line bound the fixed part.
    std::size_t numbers = FormatDecimal(counter, true).length + FormatDecimal(line, false).length;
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
