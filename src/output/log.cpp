// The log file QDDIAGNOSTIC.TXT. Every operation opens and closes the file under the
// cross-process log guard, and every line is built whole and leaves in one write, so lines of
// several processes never interleave and a line is on disk when the call returns. The file is
// the platform's text file: every LF of a line, the callers' texts included, is stored as the
// platform's newline, as a text-mode stream would store it.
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
// formats of a log line are this fixed, so building it by hand keeps the hot path short. The
// caller's texts go through Text, which stores every LF in them as the platform's newline, as a
// text-mode stream writes it (so a CR LF in a text becomes CR CR LF on Win32).
class LineWriter {
public:
    LineWriter(char* buf, std::size_t room, const char* newline)
        : at_(buf),
          left_(room - 1),
          newline_(newline),
          newlineLength_(std::strlen(newline)),
          translate_(std::strcmp(newline, "\n") != 0) {}
    void Bytes(const char* text, std::size_t n) {
        if (n > left_) n = left_;
        std::memcpy(at_, text, n);
        at_ += n;
        left_ -= n;
        written_ += n;
    }
    void Text(const char* text) {
        const char* lf = translate_ ? std::strchr(text, '\n') : nullptr;
        for (; lf != nullptr; lf = std::strchr(text, '\n')) {
            Bytes(text, static_cast<std::size_t>(lf - text));
            Bytes(newline_, newlineLength_);
            text = lf + 1;
        }
        Bytes(text, std::strlen(text));
    }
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
    const char* newline_;
    std::size_t newlineLength_;
    bool translate_;
};

// The length of a caller's text once every LF in it is stored as the newline.
std::size_t StoredLength(const char* text, std::size_t newlineLength) {
    std::size_t n = std::strlen(text);
    if (newlineLength == 1) return n;
    for (const char* lf = std::strchr(text, '\n'); lf != nullptr; lf = std::strchr(lf + 1, '\n')) {
        n += newlineLength - 1;
    }
    return n;
}

// The head of a message line, "date time KIND counter": what is read under the log guard.
void WriteHead(LineWriter& out, const char* date, const char* time, int kind, int counter) {
    out.Bytes(date, std::strlen(date));
    out.Bytes(" ", 1);
    out.Bytes(time, std::strlen(time));
    out.Bytes(" ", 1);
    out.Bytes(KindWord(kind), std::strlen(KindWord(kind)));
    out.Bytes(" ", 1);
    out.Number(counter, counter < 10000);
}

// The rest of a message line, ", path, line N" and ". MESSAGE: text" when there is a text.
void WriteTail(LineWriter& out, const char* path, int line, const char* text) {
    out.Bytes(", ", 2);
    out.Text(path != nullptr ? path : "(null)");
    out.Bytes(", line ", 7);
    out.Number(line, false);
    if (text != nullptr) {
        out.Bytes(". MESSAGE: ", 11);
        out.Text(text);
    }
}

// The room a head needs at most: date, time, the longest kind word, an 11-character counter.
constexpr std::size_t kHeadRoom = 8 + 1 + 8 + 1 + 14 + 1 + 11;

std::size_t TailLength(const char* path, const char* text, int line, std::size_t newlineLength) {
    return 2 + StoredLength(path != nullptr ? path : "(null)", newlineLength) + 7 +
           FormatDecimal(line, false).length +
           (text != nullptr ? 11 + StoredLength(text, newlineLength) : 0) + newlineLength;
}

// Runs write on a writer over buf that keeps room for the newline, then ends the line with it.
// Returns the length of the line; a buffer without room even for the newline gets an empty text.
template <class Fields>
std::size_t WriteLine(char* buf, std::size_t size, const char* newline, Fields write) {
    const std::size_t newlineLength = std::strlen(newline);
    if (size <= newlineLength) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    LineWriter out(buf, size - newlineLength, newline);
    write(out);
    const std::size_t n = out.Finish();
    std::memcpy(buf + n, newline, newlineLength + 1);
    return n + newlineLength;
}

// A message line built in two steps, so that other writers wait as little as possible while the
// date, time and counter are still those of the moment the guard is held: the fields from the
// path on are built first, behind room for the longest head; once the guard is held the head
// goes in front of them and the line leaves in one write. Lines that fit the stack buffer cost
// no allocation; longer ones are built on the heap so that they still leave in one write, and
// are cut to the stack buffer only without memory.
class MessageLine {
public:
    MessageLine(const char* path, int line, const char* text, const char* newline) {
        const std::size_t need = kHeadRoom + TailLength(path, text, line, std::strlen(newline)) + 1;
        std::size_t size = sizeof stackLine_;
        if (need > size) {
            big_.reset(new (std::nothrow) char[need]);
            if (big_ != nullptr) {
                buf_ = big_.get();
                size = need;
            }
        }
        tailLength_ = WriteLine(buf_ + kHeadRoom, size - kHeadRoom, newline,
                                [&](LineWriter& out) { WriteTail(out, path, line, text); });
    }
    // Reads the local date and time and puts them, the kind word and the counter in front.
    void PutHead(int kind, int counter) {
        char date[9];
        char time[9];
        platform::LocalDateTime(date, time);
        char head[kHeadRoom + 1];
        LineWriter out(head, sizeof head, "\n");
        WriteHead(out, date, time, kind, counter);
        const std::size_t n = out.Finish();
        start_ = buf_ + kHeadRoom - n;
        std::memcpy(start_, head, n);
        length_ = n + tailLength_;
    }
    const char* Data() const { return start_; }
    std::size_t Length() const { return length_; }

private:
    char stackLine_[kStackLineSize];
    std::unique_ptr<char[]> big_;
    char* buf_ = stackLine_;
    std::size_t tailLength_ = 0;
    char* start_ = stackLine_ + kHeadRoom;
    std::size_t length_ = 0;
};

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
    return WriteLine(buf, size, newline, [&](LineWriter& out) {
        WriteHead(out, date, time, kind, counter);
        WriteTail(out, path, line, text);
    });
}

std::size_t LogLineLength(const char* path, const char* text, int counter, int line,
                          const char* newline) {
    return 8 + 1 + 8 + 1 + 14 + 1 + FormatDecimal(counter, true).length +
           TailLength(path, text, line, std::strlen(newline));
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
    qd::MessageLine message(path, line, text, qd::platform::kTextNewline);
    qd::LogGuardScope guard;
    qd::platform::FileHandle file = qd::platform::FileOpenForLog(s.logFilePath, false);
    if (file == qd::platform::kNoFile) {
        unsigned long error = qd::platform::LastError();
        guard.release();
        qd::ReportOpenFailure(qd::kAppendFailureLine, s.logFilePath, error);
        return;
    }
    // Read only now, so that the lines of contending writers are in the order of their times
    // and the counter is the one of the moment the line is written.
    message.PutHead(kind, qd::LoadMessagesCount());
    qd::platform::FileWrite(file, message.Data(), message.Length());
    qd::platform::FileClose(file);
}
