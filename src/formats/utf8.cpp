// The reading of UTF-8 of utf8.h.
#include "formats/utf8.h"

namespace qd {

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const unsigned lead = at(0);
    auto tail = [&](std::size_t k, unsigned low, unsigned high) {
        return at(k) >= low && at(k) <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A cut inside a well-formed character moves back to its lead byte; bytes that are no part of
// one are single bytes of their own, and may end the cut text.
std::size_t CutAtCharacter(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s.size();
    std::size_t start = max;
    // A lead byte is at most three bytes before the cut.
    for (std::size_t back = 1; back <= 3 && back <= max; ++back) {
        const unsigned char u = static_cast<unsigned char>(s[max - back]);
        if ((u & 0xC0) != 0x80) {
            start = max - back;
            break;
        }
    }
    const std::size_t n = Utf8SequenceLength(s, start);
    return n > 0 && start + n > max ? start : max;
}

}  // namespace qd
