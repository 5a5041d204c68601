// Profile (INI) files with the rules of the Windows profile API: section and key names match
// without regard to case, blanks around names and values do not count, ';' starts a comment,
// the first of duplicate sections or keys is the one read, and every line a write does not
// touch is kept byte for byte. Lines this code writes end in CR LF. The file is read whole on
// every call and replaced by profile_store; every call holds the profile lock, so that a write
// is one read-modify-write of the current file, whatever other processes edit meanwhile.
#include "formats/cut_text.h"
#include "formats/profile_syntax.h"
#include "platform/backend.h"
#include "platform/posix/locks/profile_lock.h"
#include "platform/posix/profile/profile_store.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qd {
namespace platform {

namespace {

using posix::ProfileLockScope;
using posix::ProfileRead;

constexpr char kCrLf[] = "\r\n";
// Edits made again, each after another process's rewrite came between its read and its write.
constexpr int kEditRounds = 16;

// A byte range of the file's text.
struct Span {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
};

enum class LineKind { kBlank, kComment, kSection, kKey };

struct Line {
    Span whole;  // the line with its terminator
    LineKind kind = LineKind::kBlank;
    Span name;   // section or key name, trimmed
    Span value;  // key value, trimmed
    bool hasValue = false;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares a span with a caller's name, both without surrounding blanks, ignoring ASCII case.
bool SameName(const std::string& text, Span s, const char* name) {
    return SameProfileName(std::string_view(text).substr(s.begin, s.size()), name);
}

// The span of a view into text.
Span SpanOf(const std::string& text, std::string_view part) {
    const std::size_t begin = static_cast<std::size_t>(part.data() - text.data());
    return Span{begin, begin + part.size()};
}

// Sorts one line by the profile syntax (formats/profile_syntax.h). A line the syntax calls
// other is a key without a value here.
void Classify(const std::string& text, Line* line, bool firstLine) {
    Span content{line->whole.begin, line->whole.end};
    if (content.end > content.begin && text[content.end - 1] == '\n') --content.end;
    const ProfileLine sorted = ClassifyProfileLine(
        std::string_view(text).substr(content.begin, content.size()), firstLine);
    switch (sorted.kind) {
        case ProfileLineKind::kBlank: line->kind = LineKind::kBlank; return;
        case ProfileLineKind::kComment: line->kind = LineKind::kComment; return;
        case ProfileLineKind::kSection: line->kind = LineKind::kSection; break;
        case ProfileLineKind::kKey:
        case ProfileLineKind::kOther: line->kind = LineKind::kKey; break;
    }
    line->name = SpanOf(text, sorted.name);
    line->hasValue = sorted.kind == ProfileLineKind::kKey;
    if (line->hasValue) line->value = SpanOf(text, sorted.value);
}

std::vector<Line> ParseLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        Line line;
        line.whole = Span{pos, nl == std::string::npos ? text.size() : nl + 1};
        Classify(text, &line, lines.empty());
        lines.push_back(line);
        pos = line.whole.end;
    }
    return lines;
}

// A parsed profile and the first-wins lookups over it.
struct Profile {
    std::string text;
    std::vector<Line> lines;
    posix::FileIdentity read;  // the file it was read from, all zero for none

    std::size_t FindSection(const char* section) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == LineKind::kSection && SameName(text, lines[i].name, section))
                return i;
        return lines.size();
    }
    // The line after the section's body: the next header or the end.
    std::size_t SectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines.size() && lines[i].kind != LineKind::kSection) ++i;
        return i;
    }
    std::size_t FindKey(std::size_t header, const char* key) const {
        std::size_t end = SectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i)
            if (lines[i].kind == LineKind::kKey && SameName(text, lines[i].name, key)) return i;
        return lines.size();
    }
    // The key's line, or null when the file, section or key is missing.
    const Line* Find(const char* section, const char* key) const {
        std::size_t header = FindSection(section);
        if (header == lines.size()) return nullptr;
        std::size_t k = FindKey(header, key);
        return k == lines.size() ? nullptr : &lines[k];
    }
    std::string Slice(Span s) const { return text.substr(s.begin, s.size()); }
};

// Loads a profile. A file that cannot be read reads like a missing one; writers check ok.
bool Load(const char* file, Profile* profile) {
    ProfileRead result = posix::ReadProfileFile(file, &profile->text, &profile->read);
    profile->lines = ParseLines(profile->text);
    return result != ProfileRead::kFailed;
}

// A value without one pair of matching surrounding quotes (formats/profile_syntax.h).
Span Unquote(const std::string& text, Span v) {
    return SpanOf(text, UnquoteProfileValue(std::string_view(text).substr(v.begin, v.size())));
}

// Decimal, or hexadecimal after "0x", with an optional sign, up to the first other character;
// it wraps like the 32-bit arithmetic of the Windows call it mirrors.
int ParseProfileInt(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::uint32_t base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::uint32_t acc = 0;
    for (; i < s.size(); ++i) {
        char c = Lower(s[i]);
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else
            break;
        acc = acc * base + digit;
    }
    if (negative) acc = 0u - acc;
    return static_cast<int>(acc);
}

void EnsureEndsWithNewline(std::string* out) {
    if (!out->empty() && out->back() != '\n') *out += kCrLf;
}

// The text up to the end of line i, its terminator added when the line had none.
std::string UpToEndOf(const Profile& p, std::size_t i) {
    std::string out = p.text.substr(0, p.lines[i].whole.end);
    EnsureEndsWithNewline(&out);
    return out;
}

std::string NewSection(const Profile& p, const char* section, const std::string& body) {
    std::string out = p.text;
    EnsureEndsWithNewline(&out);
    out += "[";
    out += section;
    out += "]";
    out += kCrLf;
    return out + body;
}

std::string WithKey(const Profile& p, const char* section, const char* keyName,
                    const std::string& entry) {
    std::size_t header = p.FindSection(section);
    if (header == p.lines.size()) return NewSection(p, section, entry);
    std::size_t key = p.FindKey(header, keyName);
    if (key != p.lines.size())
        return p.text.substr(0, p.lines[key].whole.begin) + entry +
               p.text.substr(p.lines[key].whole.end);
    // A new key goes after the section's last non-blank line, before blanks that separate it
    // from the next section.
    std::size_t last = header;
    for (std::size_t i = header + 1; i < p.SectionEnd(header); ++i)
        if (p.lines[i].kind != LineKind::kBlank) last = i;
    return UpToEndOf(p, last) + entry + p.text.substr(p.lines[last].whole.end);
}

std::string WithSectionBody(const Profile& p, const char* section, const std::string& body) {
    std::size_t header = p.FindSection(section);
    if (header == p.lines.size()) return NewSection(p, section, body);
    std::size_t end = p.SectionEnd(header);
    std::string rest =
        end == p.lines.size() ? std::string() : p.text.substr(p.lines[end].whole.begin);
    return UpToEndOf(p, header) + body + rest;
}

void AppendEntry(const std::string& text, const Line& line, std::string* out) {
    out->append(text, line.name.begin, line.name.size());
    if (line.hasValue) {
        *out += '=';
        out->append(text, line.value.begin, line.value.size());
    }
}

// Copies "k=v\0...\0\0" into buf, cutting the last entry that does not fit.
std::size_t CopyEntryList(const std::string& entries, char* buf, std::size_t size) {
    if (size < 2 || entries.empty()) {
        if (size >= 1) buf[0] = '\0';
        if (size >= 2) buf[1] = '\0';
        return 0;
    }
    std::size_t n = entries.size() <= size - 1 ? entries.size() : size - 2;
    std::memcpy(buf, entries.data(), n);
    buf[n] = '\0';
    if (n == size - 2) buf[n + 1] = '\0';
    return n;
}

// Rewrites the profile with edit applied to it as it is now: read, changed and written as one
// edit. Where another process replaced the file between the read and the write (the profile lock
// could not keep it out), the edit is made again from that process's file, so that neither
// edit undoes the other.
template <typename EditOf>
bool Edit(const char* file, const EditOf& edit) {
    for (int round = 0; round < kEditRounds; ++round) {
        Profile p;
        if (!Load(file, &p)) return false;
        switch (posix::RewriteProfileFile(file, edit(p), p.text, p.read)) {
            case posix::ProfileRewrite::kWritten: return true;
            case posix::ProfileRewrite::kFailed: return false;
            case posix::ProfileRewrite::kChanged: break;
        }
    }
    return false;
}

}  // namespace

std::size_t backend::ProfileGetSection(const char* section, char* buf, std::size_t size,
                                       const char* file) {
    try {
        ProfileLockScope lock(file, false);
        Profile p;
        std::string entries;  // each entry followed by its NUL
        if (Load(file, &p)) {
            std::size_t header = p.FindSection(section);
            std::size_t end = header == p.lines.size() ? header : p.SectionEnd(header);
            for (std::size_t i = header + 1; i < end; ++i) {
                if (p.lines[i].kind != LineKind::kKey) continue;
                AppendEntry(p.text, p.lines[i], &entries);
                entries += '\0';
            }
        }
        return CopyEntryList(entries, buf, size);
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return CopyEntryList(std::string(), buf, size);
    }
}

bool backend::ProfileWriteSection(const char* section, const char* text, const char* file) {
    try {
        ProfileLockScope lock(file, true);
        std::string body(text);
        EnsureEndsWithNewline(&body);
        return lock.held() &&
               Edit(file, [&](const Profile& p) { return WithSectionBody(p, section, body); });
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return false;
    }
}

int backend::ProfileGetInt(const char* section, const char* key, int def, const char* file) {
    try {
        ProfileLockScope lock(file, false);
        Profile p;
        Load(file, &p);
        const Line* line = p.Find(section, key);
        if (line == nullptr || !line->hasValue) return def;
        Span v = Unquote(p.text, line->value);
        if (v.size() == 0) return def;
        return ParseProfileInt(p.Slice(v));
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return def;
    }
}

std::size_t backend::ProfileGetString(const char* section, const char* key, const char* def,
                                      char* buf, std::size_t size, const char* file) {
    try {
        ProfileLockScope lock(file, false);
        Profile p;
        Load(file, &p);
        const Line* line = p.Find(section, key);
        if (line == nullptr || !line->hasValue) return CopyCut(def, buf, size);
        Span v = Unquote(p.text, line->value);
        return CopyCut(std::string_view(p.text).substr(v.begin, v.size()), buf, size);
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return CopyCut(def, buf, size);
    }
}

bool backend::ProfileWriteString(const char* section, const char* key, const char* value,
                                 const char* file) {
    try {
        ProfileLockScope lock(file, true);
        const std::string entry = std::string(key) + "=" + value + kCrLf;
        return lock.held() &&
               Edit(file, [&](const Profile& p) { return WithKey(p, section, key, entry); });
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return false;
    }
}

ProfileLockHandle backend::ProfileLock(const char* file) {
    return posix::AcquireProfileLock(file, true);
}

void backend::ProfileUnlock(ProfileLockHandle lock) {
    posix::ReleaseProfileLock(static_cast<posix::ProfileLockEntry*>(lock));
}

}  // namespace platform
}  // namespace qd
