// The reader of journalctl's JSON records (journal_json.h): a small JSON reader of exactly the
// values that output holds.
#include "formats/journal_json.h"

namespace qd {

namespace {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool Entry(JournalEntry* entry) {
        if (!Take('{')) return false;
        if (Take('}')) return AtEnd();
        do {
            std::string name;
            if (!String(&name) || !Take(':') || !Value(name, entry, true)) return false;
        } while (Take(','));
        return Take('}') && AtEnd();
    }

private:
    void Blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool Take(char c) {
        Blanks();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool AtEnd() {
        Blanks();
        return i_ == s_.size();
    }
    bool Word(std::string_view word) {
        Blanks();
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // A field's value: a string, null, an array of bytes, or (at the top only) an array of
    // those, each one value of the field.
    bool Value(const std::string& name, JournalEntry* entry, bool top) {
        Blanks();
        if (i_ >= s_.size()) return false;
        if (Word("null")) {
            ++entry->nullValues;
            return true;
        }
        std::string value;
        if (s_[i_] == '"') {
            if (!String(&value)) return false;
        } else if (!Take('[')) {
            return false;
        } else if (IsByteArray()) {
            if (!Bytes(&value)) return false;
        } else {
            if (!top) return false;
            if (Take(']')) return true;
            do {
                if (!Value(name, entry, false)) return false;
            } while (Take(','));
            return Take(']');
        }
        entry->fields.emplace_back(name, std::move(value));
        return true;
    }

    // After '[': whether a number or ']' comes first (an array of bytes, or an empty one).
    bool IsByteArray() {
        Blanks();
        return i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == ']');
    }
    bool Bytes(std::string* out) {
        if (Take(']')) return true;
        do {
            Blanks();
            unsigned value = 0;
            std::size_t digits = 0;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 4) {
                value = value * 10 + static_cast<unsigned>(s_[i_++] - '0');
                ++digits;
            }
            if (digits == 0 || value > 255) return false;
            out->push_back(static_cast<char>(value));
        } while (Take(','));
        return Take(']');
    }

    bool Hex4(unsigned* value) {
        if (s_.size() - i_ < 4) return false;
        *value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            const unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : 16u;
            if (d == 16) return false;
            *value = *value * 16 + d;
        }
        return true;
    }
    static void Utf8(unsigned cp, std::string* out) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // \uXXXX, with a surrogate pair as one character; a lone surrogate is refused.
    bool Unicode(std::string* out) {
        unsigned cp = 0;
        if (!Hex4(&cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (s_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        Utf8(cp, out);
        return true;
    }
    bool Escape(std::string* out) {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_++];
        switch (c) {
            case '"':
            case '\\':
            case '/': out->push_back(c); return true;
            case 'b': out->push_back('\b'); return true;
            case 'f': out->push_back('\f'); return true;
            case 'n': out->push_back('\n'); return true;
            case 'r': out->push_back('\r'); return true;
            case 't': out->push_back('\t'); return true;
            case 'u': return Unicode(out);
            default: return false;
        }
    }
    bool String(std::string* out) {
        if (!Take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (!Escape(out)) return false;
            } else {
                out->push_back(c);
            }
        }
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

const std::string* JournalEntry::Find(std::string_view name) const {
    for (const auto& f : fields)
        if (f.first == name) return &f.second;
    return nullptr;
}

bool ParseJournalJsonLine(std::string_view line, JournalEntry* entry) {
    *entry = JournalEntry();
    if (Reader(line).Entry(entry)) return true;
    *entry = JournalEntry();
    return false;
}

}  // namespace qd
