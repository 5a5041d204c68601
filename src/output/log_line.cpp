// The text of a log line: the kind words and the fixed formats of a message line. Pure
// formatting, no platform calls, so that whatever reads or writes the log spells its fields the
// same way. Every LF of a caller's text is stored as the given newline, as a text-mode file
// stores it (so a CR LF in a text becomes CR CR LF where the newline is CR LF).
#include <cstring>

#include "QDDebugApi.h"
#include "output/log.h"

namespace qd {

const char kLogHeaderTitle[] = "* Quadrel Diagnostic Log File *";

namespace {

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

// The length of a caller's text once every LF in it is stored as a newline of this length.
std::size_t StoredLength(const char* text, std::size_t newlineLength, bool translate) {
    std::size_t n = std::strlen(text);
    if (!translate) return n;
    for (const char* lf = std::strchr(text, '\n'); lf != nullptr; lf = std::strchr(lf + 1, '\n'))
        n += newlineLength - 1;
    return n;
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

// A caller's text, every LF in it stored as the newline when the tail translates.
char* PutText(char* at, const char* text, std::size_t storedLength, const LineTail& tail) {
    if (!tail.translate) return PutBytes(at, text, storedLength);
    for (const char* lf = std::strchr(text, '\n'); lf != nullptr; lf = std::strchr(text, '\n')) {
        at = PutBytes(at, text, static_cast<std::size_t>(lf - text));
        at = PutBytes(at, tail.newline, tail.newlineLength);
        text = lf + 1;
    }
    return PutBytes(at, text, std::strlen(text));
}

// ", path, line N", ". MESSAGE: text" when there is a text, then the newline and the terminator.
char* PutTail(char* at, const LineTail& tail) {
    at = PutLiteral(at, ", ");
    at = PutText(at, tail.path, tail.pathLength, tail);
    at = PutLiteral(at, ", line ");
    at = PutNumber(at, tail.line, tail.lineLength);
    if (tail.text != nullptr) {
        at = PutLiteral(at, ". MESSAGE: ");
        at = PutText(at, tail.text, tail.textLength, tail);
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
    // A caller's text, every LF in it stored as the tail's newline when the tail translates.
    void CallerText(const char* text, const LineTail& tail) {
        for (const char* lf = tail.translate ? std::strchr(text, '\n') : nullptr; lf != nullptr;
             lf = std::strchr(text, '\n')) {
            Bytes(text, static_cast<std::size_t>(lf - text));
            Bytes(tail.newline, tail.newlineLength);
            text = lf + 1;
        }
        Bytes(text, std::strlen(text));
    }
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
    out.CallerText(tail.path, tail);
    out.Bytes(", line ", 7);
    out.Number(tail.line, false);
    if (tail.text != nullptr) {
        out.Bytes(". MESSAGE: ", 11);
        out.CallerText(tail.text, tail);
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
    tail.newline = newline;
    tail.newlineLength = std::strlen(newline);
    tail.translate = !(tail.newlineLength == 1 && newline[0] == '\n');
    tail.path = path;
    tail.pathLength = StoredLength(path, tail.newlineLength, tail.translate);
    tail.line = line;
    tail.lineLength = DecimalLength(line, false);
    tail.text = text;
    tail.textLength = text != nullptr ? StoredLength(text, tail.newlineLength, tail.translate) : 0;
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

}  // namespace qd
