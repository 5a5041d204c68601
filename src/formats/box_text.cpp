// Breaking and cutting the expression of a box: whole lines into a fixed room, the mark where
// the text was cut.
#include "formats/box_text.h"

#include <cstring>

namespace qd {

namespace {

const char kCutMark[] = "...";

// Appends into a fixed room that keeps one byte for the terminator, dropping what does not fit.
struct Room {
    char* at;
    std::size_t left;
    std::size_t used;

    void Put(const char* text, std::size_t n) {
        const std::size_t kept = n < left ? n : left;
        std::memcpy(at + used, text, kept);
        used += kept;
        left -= kept;
        at[used] = '\0';
    }
};

bool InsideCharacter(const char* text, std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// One line of the text from pos: its end, and where the next one starts.
struct Line {
    std::size_t end;
    std::size_t next;
    bool byNewline;
};

Line NextLine(const char* text, std::size_t n, std::size_t pos, std::size_t room) {
    const std::size_t take = n - pos < room ? n - pos : room;
    const void* newline = std::memchr(text + pos, '\n', take < n - pos ? take + 1 : take);
    if (newline != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(newline) - text);
        return {at, at + 1, true};
    }
    if (pos + take == n) return {n, n, false};
    for (std::size_t b = pos + take; b > pos + take / 2; --b)
        if (text[b] == ' ') return {b, b + 1, false};
    // A path breaks after one of its separators, so that each line holds whole names.
    for (std::size_t b = pos + take; b > pos + take / 2; --b)
        if (text[b - 1] == '/' || text[b - 1] == '\\') return {b, b, false};
    std::size_t end = pos + take;
    while (end > pos + 1 && InsideCharacter(text, end)) --end;
    return {end, end, false};
}

}  // namespace

std::size_t ShapeBoxExpression(const char* text, std::size_t firstUsed, char* out,
                               std::size_t size) {
    if (size == 0) return 0;
    Room room{out, size - 1, 0};
    out[0] = '\0';
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text);
    std::size_t width = firstUsed < kBoxLineMax / 2 ? kBoxLineMax - firstUsed : kBoxLineMax / 2;
    std::size_t pos = 0;
    for (std::size_t lines = 1; pos < n; ++lines, width = kBoxLineMax) {
        const Line line = NextLine(text, n, pos, width);
        if (lines == kBoxExpressionLines && line.next < n) {
            // The last line shown: what fits beside the mark, and the mark.
            std::size_t end = line.end;
            const std::size_t mark = sizeof kCutMark - 1;
            if (end - pos + mark > width) end = pos + width - mark;
            while (end > pos && InsideCharacter(text, end)) --end;
            room.Put(text + pos, end - pos);
            room.Put(kCutMark, mark);
            break;
        }
        room.Put(text + pos, line.end - pos);
        if (line.byNewline || line.next < n) room.Put("\n", 1);
        pos = line.next;
    }
    return room.used;
}

}  // namespace qd
