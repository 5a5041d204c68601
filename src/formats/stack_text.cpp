// Frame lines of the log and frames of the box: formatting one frame, with every field bounded
// and cleaned of what could break a line, and reading a frame line back. Pure text: the frames
// of a stack are described into these by stack_lines.cpp.
#include "formats/stack_text.h"

#include <cstring>

#include "formats/function_name.h"

namespace qd {

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kIndent[] = "    ";
const char kBuildIdField[] = " [build-id ";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Appends into a fixed room and drops what does not fit; the room keeps one byte for the
// terminator.
class Out {
public:
    Out(char* buf, std::size_t size) : buf_(buf), left_(size > 0 ? size - 1 : 0) {}
    void Char(char c) {
        if (left_ == 0) return;
        buf_[used_++] = c;
        --left_;
    }
    void Text(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Char(text[i]);
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
    void Hex(std::uint64_t value, int minDigits) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = kHexDigits[value & 15];
            value >>= 4;
        } while (value != 0 && n < 16);
        for (int i = n; i < minDigits; ++i) Char('0');
        while (n > 0) Char(digits[--n]);
    }
    void Decimal(long value) {
        char digits[24];
        int n = 0;
        unsigned long magnitude =
            value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) Char('-');
        while (n > 0) Char(digits[--n]);
    }
    std::size_t Finish() {
        buf_[used_] = '\0';
        return used_;
    }

private:
    char* buf_;
    std::size_t left_;
    std::size_t used_ = 0;
};

// A module or file name: blanks, '%' and control bytes as %XX, at most max characters written,
// whole escapes only.
void Escaped(Out& out, const char* text, std::size_t max) {
    std::size_t written = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const bool escape = *p == ' ' || *p == '%' || IsControl(*p);
        const std::size_t n = escape ? 3 : 1;
        if (written + n > max) return;
        if (escape) {
            out.Char('%');
            out.Char(kHexDigits[*p >> 4]);
            out.Char(kHexDigits[*p & 15]);
        } else {
            out.Char(static_cast<char>(*p));
        }
        written += n;
    }
}

// A function's name: control bytes as '?', cut to max characters ending in "...".
void Cleaned(Out& out, const char* text, std::size_t max) {
    const std::size_t length = std::strlen(text);
    const bool cut = length > max;
    const std::size_t kept = cut ? max - 3 : length;
    for (std::size_t i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.Char(IsControl(c) ? '?' : static_cast<char>(c));
    }
    if (cut) out.Text("...");
}

// A file's path: its last characters when it is long, since the name says the most.
void FileName(Out& out, const char* path) {
    const std::size_t length = std::strlen(path);
    if (length <= kFrameFileMax / 3) {
        Escaped(out, path, kFrameFileMax);
        return;
    }
    // Counted back from the end, as escaped: a cut path starts with "...".
    std::size_t start = length;
    std::size_t room = 3;
    while (start > 0) {
        const unsigned char c = static_cast<unsigned char>(path[start - 1]);
        const std::size_t n = c == ' ' || c == '%' || IsControl(c) ? 3 : 1;
        if (room + n > kFrameFileMax) break;
        room += n;
        --start;
    }
    if (start > 0) out.Text("...");
    Escaped(out, path + start, kFrameFileMax);
}

// A build id as the platform gives it: lower-case hex digits, at most 64 of them.
bool IsBuildId(const char* text) {
    std::size_t n = 0;
    for (; text[n] != '\0'; ++n)
        if (n == 64 || !IsHexDigit(text[n])) return false;
    return n > 0;
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

void ModuleAndOffset(Out& out, const FrameInfo& frame) {
    const char* module = BaseName(frame.modulePath);
    if (module[0] == '\0') {
        out.Char('?');
    } else {
        Escaped(out, module, kFrameModuleMax);
    }
    out.Text("+0x");
    out.Hex(frame.offset, 1);
}

// A text of the box: its last max characters after "..." when longer, never starting inside a
// UTF-8 character, control bytes as '?'.
void BoxShown(Out& out, const char* text, std::size_t max) {
    const std::size_t length = std::strlen(text);
    std::size_t start = 0;
    if (length > max) {
        start = length - (max - 3);
        while (start < length && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        out.Text("...");
    }
    for (std::size_t i = start; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.Char(IsControl(c) ? '?' : static_cast<char>(c));
    }
}

// " at FILE:LINE" of a box frame, the file by its base name; returns the length.
std::size_t BoxLocation(char* buf, std::size_t size, const char* file, int line) {
    Out out(buf, size);
    out.Text(" at ");
    BoxShown(out, BaseName(file), kBoxFileMax);
    out.Char(':');
    out.Decimal(line);
    return out.Finish();
}

// ---- Reading back -----------------------------------------------------------------------------

bool HexAt(const char* p, const char* end, std::uint64_t* value, const char** after) {
    std::uint64_t v = 0;
    const char* start = p;
    for (; p < end; ++p) {
        if (!IsHexDigit(*p) || p - start >= 16) break;
        v = (v << 4) | static_cast<std::uint64_t>(std::strchr(kHexDigits, *p) - kHexDigits);
    }
    if (p == start) return false;
    *value = v;
    *after = p;
    return true;
}

// A decimal of at most ten digits that fits an int, as every index and line written does.
bool DecimalAt(const char* p, const char* end, long* value, const char** after) {
    long long v = 0;
    const char* start = p;
    for (; p < end && *p >= '0' && *p <= '9' && p - start < 10; ++p) v = v * 10 + (*p - '0');
    if (p == start || v > 2147483647) return false;
    *value = static_cast<long>(v);
    *after = p;
    return true;
}

// The build id at the end of the rest of a line, " [build-id HEX]"; cuts it off *end.
void TakeBuildId(const char* rest, const char** end, FrameFields* f) {
    const std::size_t field = sizeof kBuildIdField - 1;
    const char* e = *end;
    if (e - rest < static_cast<std::ptrdiff_t>(field + 2) || e[-1] != ']') return;
    const char* hex = e - 1;
    while (hex > rest && IsHexDigit(hex[-1])) --hex;
    if (hex == e - 1 || hex - rest < static_cast<std::ptrdiff_t>(field) ||
        std::memcmp(hex - field, kBuildIdField, field) != 0)
        return;
    f->buildId = hex;
    f->buildIdLength = static_cast<std::size_t>(e - 1 - hex);
    *end = hex - field;
}

// "FILE:LINE" as the last word of [from, *end); cuts it off *end.
void TakeLocation(const char* from, const char** end, FrameFields* f) {
    const char* e = *end;
    const char* word = e;
    while (word > from && word[-1] != ' ') --word;
    const char* colon = e;
    while (colon > word && colon[-1] != ':') --colon;
    if (colon <= word + 1) return;  // no colon, or nothing before it
    long line = 0;
    const char* after = nullptr;
    if (!DecimalAt(colon, e, &line, &after) || after != e) return;
    f->file = word;
    f->fileLength = static_cast<std::size_t>(colon - 1 - word);
    f->line = line;
    *end = word > from ? word - 1 : word;
}

int HexValue(char c) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return IsHexDigit(c) ? static_cast<int>(std::strchr(kHexDigits, c) - kHexDigits) : -1;
}

}  // namespace

std::size_t FormatFrameLine(char* buf, std::size_t size, int index, const FrameInfo& frame,
                            bool withBuildId, const char* newline) {
    Out out(buf, size);
    out.Text(kIndent);
    out.Char('#');
    out.Decimal(index);
    out.Text(" 0x");
    out.Hex(frame.address, static_cast<int>(2 * sizeof(void*)));
    out.Char(' ');
    ModuleAndOffset(out, frame);
    if (frame.function[0] != '\0') {
        out.Char(' ');
        Cleaned(out, frame.function, kFrameFunctionMax);
    }
    if (frame.file[0] != '\0' && frame.line > 0) {
        out.Char(' ');
        FileName(out, frame.file);
        out.Char(':');
        out.Decimal(frame.line);
    }
    if (withBuildId && IsBuildId(frame.buildId)) {
        out.Text(kBuildIdField);
        out.Text(frame.buildId);
        out.Char(']');
    }
    out.Text(newline);
    return out.Finish();
}

std::size_t FormatBoxFrame(char* buf, std::size_t size, int index, const FrameInfo& frame) {
    char head[16];
    Out h(head, sizeof head);
    h.Char('#');
    h.Decimal(index);
    h.Char(' ');
    const std::size_t headLength = h.Finish();
    char where[kBoxFileMax + 32];
    const std::size_t whereLength = frame.file[0] != '\0' && frame.line > 0
                                        ? BoxLocation(where, sizeof where, frame.file, frame.line)
                                        : 0;
    where[whereLength] = '\0';
    Out out(buf, size);
    out.Text(head, headLength);
    if (frame.function[0] != '\0') {
        char name[kBoxFrameLineMax + 1];
        const std::size_t room = kBoxFrameLineMax - headLength - whereLength;
        out.Text(name, ShortenFunctionName(frame.function, room, name, sizeof name));
    } else {
        // The module's name gets what the offset and the location leave of the line.
        std::size_t digits = 1;
        for (std::uint64_t v = frame.offset; v > 15; v >>= 4) ++digits;
        const std::size_t used = headLength + whereLength + 3 + digits;
        const std::size_t room = used + kBoxModuleMax <= kBoxFrameLineMax ? kBoxModuleMax
                                 : used + 4 <= kBoxFrameLineMax           ? kBoxFrameLineMax - used
                                                                          : 4;
        BoxShown(out, BaseName(frame.modulePath)[0] != '\0' ? BaseName(frame.modulePath) : "?",
                 room);
        out.Text("+0x");
        out.Hex(frame.offset, 1);
    }
    out.Text(where, whereLength);
    out.Char('\n');
    return out.Finish();
}

std::size_t FormatMoreFrames(char* buf, std::size_t size, int more, bool inLog) {
    Out out(buf, size);
    out.Text("... ");
    out.Decimal(more);
    out.Text(more == 1 ? " more frame" : " more frames");
    if (inLog) out.Text(" in the log");
    out.Char('\n');
    return out.Finish();
}

bool ParseFrameLine(const char* line, std::size_t length, FrameFields* fields) {
    FrameFields f{};
    const char* p = line;
    const char* const end = line + length;
    if (length < 10 || std::memcmp(p, "    #", 5) != 0) return false;
    long index = 0;
    if (!DecimalAt(p + 5, end, &index, &p) || end - p < 4 || std::memcmp(p, " 0x", 3) != 0 ||
        !HexAt(p + 3, end, &f.address, &p) || p == end || *p != ' ')
        return false;
    f.index = static_cast<int>(index);
    // The module runs to the first "+0x" whose digits end the line or a word.
    const char* module = ++p;
    for (;; ++p) {
        p = static_cast<const char*>(std::memchr(p, '+', static_cast<std::size_t>(end - p)));
        if (p == nullptr) return false;
        const char* after = nullptr;
        if (end - p > 3 && p[1] == '0' && p[2] == 'x' && HexAt(p + 3, end, &f.offset, &after) &&
            (after == end || *after == ' ')) {
            f.module = module;
            f.moduleLength = static_cast<std::size_t>(p - module);
            p = after;
            break;
        }
    }
    if (f.moduleLength == 0) return false;
    const char* restEnd = end;
    if (p < end) {
        const char* rest = p + 1;
        TakeBuildId(p, &restEnd, &f);
        if (restEnd > rest) TakeLocation(rest, &restEnd, &f);
        if (restEnd > rest) {
            f.function = rest;
            f.functionLength = static_cast<std::size_t>(restEnd - rest);
        }
    }
    *fields = f;
    return true;
}

std::size_t DecodeFrameField(const char* text, std::size_t length, char* out, std::size_t size) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length && n + 1 < size; ++i) {
        const int high = text[i] == '%' && i + 2 < length ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out[n++] = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out[n++] = text[i];
        }
    }
    out[n] = '\0';
    return n;
}

}  // namespace qd
