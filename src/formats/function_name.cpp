// Shortening a function's name for one line of a box: template arguments folded, then the
// parameters, then the start left off. Works in a fixed room of its own: a name longer than the
// room is read as far as it goes, and is cut anyway.
#include "formats/function_name.h"

#include <cstring>

namespace qd {

namespace {

constexpr std::size_t kRoom = 1024;
const char kFold[] = "...";

struct Name {
    char chars[kRoom];
    std::size_t length = 0;

    void Put(char c) {
        if (length + 1 < kRoom) chars[length++] = c;
    }
    void Put(const char* text) {
        for (; *text != '\0'; ++text) Put(*text);
    }
};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the characters before `at` are the word "operator", so that what follows is an
// operator's own symbol ("operator<<", "operator->", "operator<=>").
bool AfterOperator(const char* text, std::size_t at) {
    const std::size_t n = sizeof "operator" - 1;
    return at >= n && std::memcmp(text + at - n, "operator", n) == 0 &&
           (at == n || !IsWordChar(text[at - n - 1]));
}

bool IsOperatorSymbol(char c) { return c == '<' || c == '>' || c == '=' || c == '-'; }

// Past an operator's symbol that starts at `at`.
std::size_t SkipOperatorSymbol(const char* text, std::size_t n, std::size_t at) {
    std::size_t end = at;
    while (end < n && end - at < 3 && IsOperatorSymbol(text[end])) ++end;
    return end;
}

// The '>' that closes the template argument list opened at `open`, or n when it is not closed.
std::size_t ClosingAngle(const char* text, std::size_t n, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < n; ++i) {
        // An operator's own symbol, not a call or a conversion ("operator()", "operator bool"),
        // which has none to skip: its '(' is looked at as any other character.
        if (AfterOperator(text, i) && IsOperatorSymbol(text[i])) {
            i = SkipOperatorSymbol(text, n, i) - 1;
        } else if (text[i] == '<') {
            ++depth;
        } else if (text[i] == '>' && !(i > 0 && text[i - 1] == '-') && --depth == 0) {
            return i;
        }
    }
    return n;
}

// Step 1: every outermost template argument list as "<...>"; control bytes as '?'.
void FoldTemplates(const char* text, std::size_t n, Name* out) {
    std::size_t i = 0;
    while (i < n) {
        if (AfterOperator(text, i) && IsOperatorSymbol(text[i])) {
            const std::size_t end = SkipOperatorSymbol(text, n, i);
            for (; i < end; ++i) out->Put(text[i]);
            continue;
        }
        if (text[i] == '<') {
            const std::size_t close = ClosingAngle(text, n, i);
            if (close < n) {
                out->Put("<");
                out->Put(kFold);
                out->Put(">");
                i = close + 1;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text[i++]);
        out->Put(IsControl(c) ? '?' : static_cast<char>(c));
    }
}

// Step 2: every parenthesised group outside braces ("{lambda(int)#1}") that is not
// "(anonymous namespace)" and holds more than the fold mark: its contents as "...".
void FoldParameters(Name* name) {
    Name folded;
    const char* t = name->chars;
    std::size_t groupOpen = 0;
    int parens = 0, braces = 0;
    for (std::size_t i = 0; i < name->length; ++i) {
        if (t[i] == '{') ++braces;
        if (t[i] == '}' && braces > 0) --braces;
        if (braces == 0 && t[i] == '(' && parens++ == 0) groupOpen = i;
        if (braces == 0 && t[i] == ')' && parens > 0 && --parens == 0) {
            const std::size_t inside = i - groupOpen - 1;
            const bool anonymous =
                inside == sizeof "anonymous namespace" - 1 &&
                std::memcmp(t + groupOpen + 1, "anonymous namespace", inside) == 0;
            if (anonymous || inside <= sizeof kFold - 1) {
                for (std::size_t j = groupOpen; j <= i; ++j) folded.Put(t[j]);
            } else {
                folded.Put("(");
                folded.Put(kFold);
                folded.Put(")");
            }
            continue;
        }
        if (parens == 0) folded.Put(t[i]);  // a group's own characters come at its end
    }
    // An unclosed group is kept as it was.
    if (parens != 0)
        for (std::size_t j = groupOpen; j < name->length; ++j) folded.Put(t[j]);
    *name = folded;
}

std::size_t Copy(const char* text, std::size_t n, char* out, std::size_t size) {
    const std::size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return kept;
}

}  // namespace

std::size_t ShortenFunctionName(const char* name, std::size_t max, char* out, std::size_t size) {
    if (size == 0) return 0;
    if (max < sizeof kFold - 1) max = sizeof kFold - 1;
    static_assert(sizeof(Name) < 2048, "the room is on the stack");
    Name folded;
    const std::size_t n = std::strlen(name);
    // A name that fits is written as it is, its controls as '?'.
    if (n <= max) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            folded.Put(IsControl(c) ? '?' : static_cast<char>(c));
        }
        return Copy(folded.chars, folded.length, out, size);
    }
    FoldTemplates(name, n, &folded);
    if (folded.length > max) FoldParameters(&folded);
    if (folded.length <= max) return Copy(folded.chars, folded.length, out, size);
    // Step 3: the last characters, never starting inside a UTF-8 character.
    std::size_t start = folded.length - (max - (sizeof kFold - 1));
    while (start < folded.length &&
           (static_cast<unsigned char>(folded.chars[start]) & 0xC0) == 0x80)
        ++start;
    Name tail;
    tail.Put(kFold);
    for (std::size_t i = start; i < folded.length; ++i) tail.Put(folded.chars[i]);
    return Copy(tail.chars, tail.length, out, size);
}

std::size_t CopyFunctionName(const char* name, char* out, std::size_t size) {
    const std::size_t n = std::strlen(name);
    if (n < size) {
        std::memcpy(out, name, n + 1);
        return n;
    }
    return ShortenFunctionName(name, size - 1, out, size);
}

}  // namespace qd
