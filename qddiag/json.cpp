// The JSON writer and its string escaping.
#include "json.h"

#include <cstdio>

namespace qddiag {

namespace {

// The length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    if (c >= 0xE0 && c <= 0xEF) n = 3;
    if (c >= 0xF0 && c <= 0xF4) n = 4;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    const unsigned char second = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

void Escape(unsigned code, std::string* out) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    *out += buf;
}

}  // namespace

std::string JsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        const bool control = c < 0x20 || c == 0x7F;
        const std::size_t n = control ? 0 : c < 0x80 ? 1 : Utf8Length(text, i);
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            Escape(static_cast<unsigned char>(text[++i]), &out);  // a C1 control, U+0080..U+009F
        } else if (n == 0) {
            Escape(c, &out);  // a control character, or a byte that is no UTF-8
        } else {
            out.append(text, i, n);
            i += n - 1;
        }
    }
    return out + "\"";
}

void JsonWriter::Newline() {
    if (oneLine_) return;
    out_ += "\n";
    out_.append(hasItems_.size() * 2, ' ');
}

void JsonWriter::Start(const char* key) {
    if (!hasItems_.empty()) {
        if (hasItems_.back()) out_ += oneLine_ ? ", " : ",";
        hasItems_.back() = true;
        Newline();
    }
    if (key != nullptr) out_ += JsonQuoted(key) + ": ";
}

void JsonWriter::BeginObject(const char* key) {
    Start(key);
    out_ += "{";
    hasItems_.push_back(false);
}

void JsonWriter::EndObject() {
    const bool items = hasItems_.back();
    hasItems_.pop_back();
    if (items) Newline();
    out_ += "}";
}

void JsonWriter::BeginArray(const char* key) {
    Start(key);
    out_ += "[";
    hasItems_.push_back(false);
}

void JsonWriter::EndArray() {
    const bool items = hasItems_.back();
    hasItems_.pop_back();
    if (items) Newline();
    out_ += "]";
}

void JsonWriter::String(const char* key, const std::string& value) {
    Start(key);
    out_ += JsonQuoted(value);
}

void JsonWriter::Number(const char* key, long long value) {
    Start(key);
    out_ += std::to_string(value);
}

void JsonWriter::Bool(const char* key, bool value) {
    Start(key);
    out_ += value ? "true" : "false";
}

void JsonWriter::Null(const char* key) {
    Start(key);
    out_ += "null";
}

void JsonWriter::StringOrNull(const char* key, const std::string& value) {
    if (value.empty())
        Null(key);
    else
        String(key, value);
}

}  // namespace qddiag
