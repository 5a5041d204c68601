// The texts of a box as they may be shown: control characters never reach the screen, and a
// window gets well-formed UTF-8.
#include "platform/posix/box_text.h"

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at s (the shortest form
// of a code point up to U+10FFFF, no surrogate), or 0.
std::size_t Utf8SequenceLength(const unsigned char* s) {
    const unsigned char lead = s[0];
    auto tail = [&](std::size_t i, unsigned char low, unsigned char high) {
        return s[i] >= low && s[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool IsControl(unsigned char u) { return (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F); }

// Both texts: the controls replaced, UTF-8 characters whole; a byte outside UTF-8 as it is, or
// as its Latin-1 character in UTF-8 when the text must be UTF-8.
std::string Shown(const char* text, bool utf8Only) {
    const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    std::string out;
    for (std::size_t i = 0; s[i] != '\0';) {
        const unsigned char u = s[i];
        const std::size_t n = u >= 0x80 ? Utf8SequenceLength(s + i) : 0;
        // A C1 control in UTF-8, or a control byte of its own.
        const bool control = (n == 2 && u == 0xC2 && s[i + 1] <= 0x9F) || (n == 0 && IsControl(u));
        if (control) {
            out += '?';
        } else if (n > 0) {
            out.append(reinterpret_cast<const char*>(s + i), n);
        } else if (u >= 0x80 && utf8Only) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(u);
        }
        i += n > 0 ? n : 1;
    }
    return out;
}

}  // namespace

std::string TerminalText(const char* text) { return Shown(text, false); }

std::string WindowText(const char* text) { return Shown(text, true); }

}  // namespace posix
}  // namespace platform
}  // namespace qd
