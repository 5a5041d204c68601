// The log's header and message line, written and read. Every LF of a caller's text is stored as
// the given newline, as a text-mode file stores it (so a CR LF in a text becomes CR CR LF where
// the newline is CR LF); a reader splits the file at its LFs and takes one CR before each away.
#include "formats/log_line.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "QDDebugApi.h"

namespace qd {

const char kLogHeaderTitle[] = "* Quadrel Diagnostic Log File *";
const char kNoticeWord[] = "NOTICE";
const char kCrashWord[] = "CRASH";

namespace {

constexpr std::string_view kRunTextStart = "Started by process ";

}  // namespace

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

constexpr Word kNotice = {kNoticeWord, sizeof kNoticeWord - 1};
constexpr Word kCrash = {kCrashWord, sizeof kCrashWord - 1};

// The word of a kind as a line read back has it: the notice's and the crash record's too.
Word WordOfParsedKind(int kind) {
    if (kind == kNoticeKind) return kNotice;
    if (kind == kCrashKind) return kCrash;
    return KindText(kind);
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

std::size_t HeadLength(const Word& word, std::size_t counterLength) {
    return 8 + 1 + 8 + 1 + word.length + 1 + counterLength;
}

// "date time KIND counter", the counter from 10000 on as "%d", below as "% 4d"; date and time
// have their 8 characters.
char* PutHead(char* at, const char* date, const char* time, const Word& word, int counter,
              std::size_t counterLength) {
    at = PutBytes(at, date, 8);
    *at++ = ' ';
    at = PutBytes(at, time, 8);
    *at++ = ' ';
    at = PutBytes(at, word.text, word.length);
    *at++ = ' ';
    return PutNumber(at, counter, counterLength);
}

// The head with this word, put into the room before tail; returns where the line starts.
char* PutWordHead(char* tail, const char* date, const char* time, const Word& word, int counter) {
    const std::size_t counterLength = DecimalLength(counter, counter < 10000);
    char* start = tail - HeadLength(word, counterLength);
    PutHead(start, date, time, word, counter, counterLength);
    return start;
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

// ---- Reading -----------------------------------------------------------------------------------

// "dd<separator>dd<separator>dd": a date or a time field, whatever its values.
bool IsTriple(std::string_view s, char separator) {
    if (s.size() != 8) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        const bool ok = i % 3 == 2 ? s[i] == separator : s[i] >= '0' && s[i] <= '9';
        if (!ok) return false;
    }
    return true;
}

// The number at the start of s exactly as PutNumber writes it ("%d", or "% 4d" with blankSign
// below 10000): its value and the characters it takes; 0 when s does not start with one.
std::size_t ReadNumber(std::string_view s, bool counter, int* value) {
    std::size_t i = 0;
    if (counter) {
        while (i < s.size() && s[i] == ' ') ++i;
    }
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    const std::size_t digits = i;
    long long magnitude = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - digits < 11)
        magnitude = magnitude * 10 + (s[i++] - '0');
    if (i == digits) return 0;
    const long long v = negative ? -magnitude : magnitude;
    if (v < -2147483647LL - 1 || v > 2147483647LL) return 0;
    // Only the one spelling the writer gives this value: no leading zero, no "-0", the width.
    char expected[16];
    const std::size_t length = DecimalLength(static_cast<int>(v), counter && v < 10000);
    PutNumber(expected, static_cast<int>(v), length);
    if (length != i || s.compare(0, i, std::string_view(expected, length)) != 0) return 0;
    *value = static_cast<int>(v);
    return i;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The kind word and the blank after it at the start of *rest, taken off.
bool TakeKind(std::string_view* rest, LogLineFields* fields) {
    for (int kind :
         {int{KIND_CRITICAL}, int{KIND_ASSERT}, int{KIND_TRACE}, kNoticeKind, kCrashKind}) {
        const Word word = WordOfParsedKind(kind);
        const std::string_view w(word.text, word.length);
        if (rest->size() > w.size() && StartsWith(*rest, w) && (*rest)[w.size()] == ' ') {
            fields->kind = kind;
            fields->kindWord = rest->substr(0, w.size());
            rest->remove_prefix(w.size() + 1);
            return true;
        }
    }
    return false;
}

// "path, line N" or "path, line N. MESSAGE: text": the path ends at the first ", line N"
// followed by the end or by ". MESSAGE: ".
bool TakeLocationAndText(std::string_view rest, LogLineFields* fields) {
    constexpr std::string_view kLineField = ", line ";
    constexpr std::string_view kMessageField = ". MESSAGE: ";
    for (std::size_t at = rest.find(kLineField); at != std::string_view::npos;
         at = rest.find(kLineField, at + 1)) {
        const std::string_view number = rest.substr(at + kLineField.size());
        const std::size_t used = ReadNumber(number, false, &fields->line);
        if (used == 0) continue;
        const std::string_view after = number.substr(used);
        if (!after.empty() && !StartsWith(after, kMessageField)) continue;
        fields->path = rest.substr(0, at);
        fields->hasText = !after.empty();
        fields->text = fields->hasText ? after.substr(kMessageField.size()) : std::string_view();
        return true;
    }
    return false;
}

// Ends what out wrote into buf with the newline, which the caller kept room for.
std::size_t EndWithNewline(char* buf, LineWriter& out, const LineTail& tail) {
    const std::size_t n = out.Finish();
    std::memcpy(buf + n, tail.newline, tail.newlineLength + 1);
    return n + tail.newlineLength;
}

}  // namespace

const char* KindWord(int kind) { return KindText(kind).text; }

std::size_t FormatLogHeader(char* buf, std::size_t size, const char (&date)[9],
                            const char (&time)[9], const char* newline) {
    const int n = std::snprintf(buf, size, "%s%s%s   %s%s%s", kLogHeaderTitle, newline, date, time,
                                newline, newline);
    if (n < 0) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    const std::size_t length = static_cast<std::size_t>(n);
    return length < size ? length : size - 1;
}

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
    return PutWordHead(tail, date, time, KindText(kind), counter);
}

char* PutNoticeHead(char* tail, const char (&date)[9], const char (&time)[9], int counter) {
    return PutWordHead(tail, date, time, kNotice, counter);
}

char* PutCrashHead(char* tail, const char (&date)[9], const char (&time)[9], int counter) {
    return PutWordHead(tail, date, time, kCrash, counter);
}

std::size_t FormatRunText(char* buf, std::size_t size, unsigned long processId,
                          const char* program) {
    if (size == 0) return 0;
    const int n = std::snprintf(buf, size, "%.*s%lu: %s", static_cast<int>(kRunTextStart.size()),
                                kRunTextStart.data(), processId, program != nullptr ? program : "");
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    const std::size_t length = static_cast<std::size_t>(n);
    return length < size ? length : size - 1;
}

bool ParseRunText(std::string_view text, unsigned long* processId, std::string_view* program) {
    if (text.compare(0, kRunTextStart.size(), kRunTextStart) != 0) return false;
    std::size_t i = kRunTextStart.size();
    const std::size_t digits = i;
    constexpr unsigned long kMax = std::numeric_limits<unsigned long>::max();
    unsigned long id = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned long digit = static_cast<unsigned long>(text[i] - '0');
        if (id > (kMax - digit) / 10) return false;  // more than the type it was written from
        id = id * 10 + digit;
    }
    // "%lu" writes no leading zero.
    if (i == digits || (text[digits] == '0' && i - digits > 1) || text.compare(i, 2, ": ") != 0)
        return false;
    *processId = id;
    *program = text.substr(i + 2);
    return true;
}

bool TakeLogLine(std::string_view* text, std::string_view* line) {
    const std::size_t lf = text->find('\n');
    if (lf == std::string_view::npos) return false;
    const std::size_t end = lf > 0 && (*text)[lf - 1] == '\r' ? lf - 1 : lf;
    *line = text->substr(0, end);
    text->remove_prefix(lf + 1);
    return true;
}

bool ParseLogHeaderDate(std::string_view line, std::string_view* date, std::string_view* time) {
    if (line.size() != 19 || !IsTriple(line.substr(0, 8), '/') || line.substr(8, 3) != "   " ||
        !IsTriple(line.substr(11), ':'))
        return false;
    *date = line.substr(0, 8);
    *time = line.substr(11);
    return true;
}

bool IsLogHeader(std::string_view title, std::string_view dateLine, std::string_view empty) {
    std::string_view date;
    std::string_view time;
    return title == kLogHeaderTitle && ParseLogHeaderDate(dateLine, &date, &time) && empty.empty();
}

bool StartsWithLogStamp(std::string_view line) {
    return line.size() >= 17 && IsTriple(line.substr(0, 8), '/') && line[8] == ' ' &&
           IsTriple(line.substr(9, 8), ':');
}

bool ParseLogLine(std::string_view line, LogLineFields* fields) {
    if (!StartsWithLogStamp(line) || line.size() < 18 || line[17] != ' ') return false;
    LogLineFields f{};
    f.date = line.substr(0, 8);
    f.time = line.substr(9, 8);
    std::string_view rest = line.substr(18);
    if (!TakeKind(&rest, &f)) return false;
    const std::size_t counterLength = ReadNumber(rest, true, &f.counter);
    if (counterLength == 0 || rest.compare(counterLength, 2, ", ") != 0) return false;
    if (!TakeLocationAndText(rest.substr(counterLength + 2), &f)) return false;
    *fields = f;
    return true;
}

}  // namespace qd
