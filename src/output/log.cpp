// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines.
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

unsigned Magnitude(int value) {
    return value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
}

std::size_t DigitCount(unsigned magnitude) {
    if (magnitude < 10) return 1;
    if (magnitude < 100) return 2;
    if (magnitude < 1000) return 3;
    if (magnitude < 10000) return 4;
    if (magnitude < 100000) return 5;
    std::size_t n = 6;
    for (unsigned long long bound = 1000000; n < 10 && magnitude >= bound; bound *= 10) ++n;
    return n;
}

// The characters "%d" gives a number, or "% 4d" with blankSign (a blank or '-' in front, then
// at least four characters, right-aligned).
std::size_t DecimalLength(int value, bool blankSign) {
    const std::size_t n = DigitCount(Magnitude(value)) + (value < 0 || blankSign ? 1 : 0);
    return blankSign && n < 4 ? 4 : n;
}

struct Word {
    const char* text;
    std::size_t length;
};

Word KindText(int kind) {
    switch (kind) {
        case KIND_CRITICAL: return {"CRITICAL ERROR", 14};
        case KIND_TRACE: return {"TRACE", 5};
        default: return {"ASSERT", 6};  // other kinds are routed as assertions
    }
}

// ---- Writing where the caller made room: a line that fits, the case of every line ------------

char* PutBytes(char* at, const char* text, std::size_t n) {
    std::memcpy(at, text, n);
    return at + n;
}

// A literal whose length the compiler knows, so that its copy is a few moves.
template <std::size_t kSize>
char* PutLiteral(char* at, const char (&text)[kSize]) {
    std::memcpy(at, text, kSize - 1);
    return at + kSize - 1;
}

// Two digits at a time: half the divisions.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number in its length characters (DecimalLength's), right-aligned.
char* PutNumber(char* at, int value, std::size_t length) {
    char* const end = at + length;
    char* p = end;
    unsigned magnitude = Magnitude(value);
    while (magnitude >= 10) {
        const unsigned pair = (magnitude % 100) * 2;
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + pair, 2);
    }
    if (magnitude != 0 || p == end) *--p = static_cast<char>('0' + magnitude);
    if (value < 0) *--p = '-';
    while (p > at) *--p = ' ';
    return end;
}

std::size_t HeadLength(int kind, std::size_t counterLength) {
    return 8 + 1 + 8 + 1 + KindText(kind).length + 1 + counterLength;
}

// "date time KIND counter", the counter from 10000 on as "%d", below as "% 4d"; date and time
// have their 8 characters.
char* PutHead(char* at, const char* date, const char* time, int kind, int counter,
              std::size_t counterLength) {
    at = PutBytes(at, date, 8);
    *at++ = ' ';
    at = PutBytes(at, time, 8);
    *at++ = ' ';
    const Word word = KindText(kind);
    at = PutBytes(at, word.text, word.length);
    *at++ = ' ';
    return PutNumber(at, counter, counterLength);
}

// ", path, line N", ". MESSAGE: text" when there is a text, then the newline and the terminator.
char* PutTail(char* at, const LineTail& tail) {
    at = PutLiteral(at, ", ");
    at = PutBytes(at, tail.path, tail.pathLength);
    at = PutLiteral(at, ", line ");
    at = PutNumber(at, tail.line, tail.lineLength);
    if (tail.text != nullptr) {
        at = PutLiteral(at, ". MESSAGE: ");
        at = PutBytes(at, tail.text, tail.textLength);
    }
    at = PutBytes(at, tail.newline, tail.newlineLength);
    *at = '\0';
    return at;
}

// ---- Writing into a room that may be too small: a line cut to fit -----------------------------

// Appends into a buffer of fixed room and drops what does not fit, as snprintf does.
class LineWriter {
public:
    // room is at least 1: the terminator always fits.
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
        char digits[16];
        const char* end = PutNumber(digits, value, DecimalLength(value, blankSign));
        Bytes(digits, static_cast<std::size_t>(end - digits));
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

void WriteHead(LineWriter& out, const char* date, const char* time, int kind, int counter) {
    out.Text(date);
    out.Bytes(" ", 1);
    out.Text(time);
    out.Bytes(" ", 1);
    out.Text(KindText(kind).text);
    out.Bytes(" ", 1);
    out.Number(counter, counter < 10000);
}

void WriteTailFields(LineWriter& out, const LineTail& tail) {
    out.Bytes(", ", 2);
    out.Bytes(tail.path, tail.pathLength);
    out.Bytes(", line ", 7);
    out.Number(tail.line, false);
    if (tail.text != nullptr) {
        out.Bytes(". MESSAGE: ", 11);
        out.Bytes(tail.text, tail.textLength);
    }
}

// Ends what out wrote into buf with the newline, which the caller kept room for.
std::size_t EndWithNewline(char* buf, LineWriter& out, const LineTail& tail) {
    const std::size_t n = out.Finish();
    std::memcpy(buf + n, tail.newline, tail.newlineLength + 1);
    return n + tail.newlineLength;
}

}  // namespace

const char* KindWord(int kind) { return KindText(kind).text; }

LineTail MakeLineTail(const char* path, int line, const char* text, const char* newline) {
    if (path == nullptr) path = "(null)";
    LineTail tail;
    tail.path = path;
    tail.pathLength = std::strlen(path);
    tail.line = line;
    tail.lineLength = DecimalLength(line, false);
    tail.text = text;
    tail.textLength = text != nullptr ? std::strlen(text) : 0;
    tail.newline = newline;
    tail.newlineLength = std::strlen(newline);
    return tail;
}

std::size_t LineTailLength(const LineTail& tail) {
    return 2 + tail.pathLength + 7 + tail.lineLength +
           (tail.text != nullptr ? 11 + tail.textLength : 0) + tail.newlineLength;
}

std::size_t FormatLineTail(char* buf, std::size_t size, const LineTail& tail) {
    if (LineTailLength(tail) < size) return static_cast<std::size_t>(PutTail(buf, tail) - buf);
    if (size <= tail.newlineLength) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    // The fields go into the room before the newline, which is always appended.
    LineWriter out(buf, size - tail.newlineLength);
    WriteTailFields(out, tail);
    return EndWithNewline(buf, out, tail);
}

char* PutLineHead(char* tail, const char (&date)[9], const char (&time)[9], int kind, int counter) {
    const std::size_t counterLength = DecimalLength(counter, counter < 10000);
    char* start = tail - HeadLength(kind, counterLength);
    PutHead(start, date, time, kind, counter, counterLength);
    return start;
}

std::size_t FormatLogLine(char* buf, std::size_t size, const char* date, const char* time, int kind,
                          int counter, const char* path, int line, const char* text,
                          const char* newline) {
    const LineTail tail = MakeLineTail(path, line, text, newline);
    const std::size_t counterLength = DecimalLength(counter, counter < 10000);
    if (std::strlen(date) == 8 && std::strlen(time) == 8 &&
        HeadLength(kind, counterLength) + LineTailLength(tail) < size) {
        char* at = PutHead(buf, date, time, kind, counter, counterLength);
        return static_cast<std::size_t>(PutTail(at, tail) - buf);
    }
    if (size <= tail.newlineLength) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    LineWriter out(buf, size - tail.newlineLength);
    WriteHead(out, date, time, kind, counter);
    WriteTailFields(out, tail);
    return EndWithNewline(buf, out, tail);
}

std::size_t LogLineLength(const char* path, const char* text, int counter, int line,
                          const char* newline) {
    // Date, time and the longest kind word bound the head with its counter.
    return 8 + 1 + 8 + 1 + 14 + 1 + DecimalLength(counter, true) +
           LineTailLength(MakeLineTail(path, line, text, newline));
}

bool StartLogFile() {
    DiagnosticState& s = State();
    LogGuardScope guard;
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
