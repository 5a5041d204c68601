// The texts of a box, or of the companion tool, as they may be shown: control characters never
// reach the screen, and a window gets well-formed UTF-8.
#include "formats/shown_text.h"

#include <cstddef>

#include "formats/utf8.h"

namespace qd {

namespace {

bool IsControl(unsigned char u) { return (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F); }

// Both texts: the controls replaced, UTF-8 characters whole; a byte outside UTF-8 as it is, or
// as its Latin-1 character in UTF-8 when the text must be UTF-8.
std::string Shown(std::string_view s, bool utf8Only) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        const std::size_t n = u >= 0x80 ? Utf8SequenceLength(s, i) : 0;
        // A C1 control in UTF-8, or a control byte of its own.
        const bool control =
            (n == 2 && u == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) ||
            (n == 0 && IsControl(u));
        if (control) {
            out += '?';
        } else if (n > 0) {
            out.append(s, i, n);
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

std::string TerminalText(std::string_view text) { return Shown(text, false); }

std::string TerminalText(const char* text) {
    return Shown(text != nullptr ? std::string_view(text) : std::string_view(), false);
}

std::string WindowText(std::string_view text) { return Shown(text, true); }

std::string WindowText(const char* text) {
    return Shown(text != nullptr ? std::string_view(text) : std::string_view(), true);
}

}  // namespace qd
