// The text of a log line: the kind words and the fixed formats of a message line. Pure
// formatting, no platform calls, so that whatever reads or writes the log spells its fields the
// same way. Every LF of a caller's text is stored as the given newline, as a text-mode file
// stores it.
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

std::size_t FormatLogLineHead(char* buf, std::size_t size, const char* date, const char* time,
                              int kind, int counter) {
    if (size == 0) return 0;
    LineWriter out(buf, size, "\n");
    WriteHead(out, date, time, kind, counter);
    return out.Finish();
}

std::size_t FormatLogLineTail(char* buf, std::size_t size, const char* path, int line,
                              const char* text, const char* newline) {
    return WriteLine(buf, size, newline,
                     [&](LineWriter& out) { WriteTail(out, path, line, text); });
}

std::size_t LogLineTailLength(const char* path, const char* text, int line, const char* newline) {
    return TailLength(path, text, line, std::strlen(newline));
}

}  // namespace qd
