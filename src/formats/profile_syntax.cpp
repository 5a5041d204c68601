// The profile line classifier (profile_syntax.h).
#include "formats/profile_syntax.h"

namespace qd {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The part of the line that counts: before a NUL, after the mark of the first line.
std::string_view Content(std::string_view line, bool firstLine) {
    if (firstLine && line.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
        line.remove_prefix(kUtf8Bom.size());
    const std::size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

}  // namespace

std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view UnquoteProfileValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    a = TrimProfileBlanks(a);
    b = TrimProfileBlanks(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

ProfileLine ClassifyProfileLine(std::string_view line, bool firstLine) {
    ProfileLine out;
    const std::string_view s = TrimProfileBlanks(Content(line, firstLine));
    if (s.empty()) return out;
    if (s.front() == ';') {
        out.kind = ProfileLineKind::kComment;
        return out;
    }
    if (s.front() == '[') {
        const std::size_t close = s.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            out.kind = ProfileLineKind::kSection;
            out.name = TrimProfileBlanks(s.substr(1, close - 1));
            return out;
        }
    }
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
        out.kind = ProfileLineKind::kOther;
        out.name = s;
        return out;
    }
    out.kind = ProfileLineKind::kKey;
    out.name = TrimProfileBlanks(s.substr(0, eq));
    out.value = TrimProfileBlanks(s.substr(eq + 1));
    return out;
}

}  // namespace qd
