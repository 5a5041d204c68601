// The text of a log line: the kind words and the fixed formats of a message line. Pure
// formatting, no platform calls, so that whatever reads the log spells its fields the same way.
#include <cstring>

#include "QDDebugApi.h"
#include "output/log.h"

namespace qd {

const char kLogHeaderTitle[] = "* Quadrel Diagnostic Log File *";

namespace {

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

}  // namespace qd
