// A small JSON writer for --json: objects, arrays, strings, numbers and booleans, two-space
// indented, or all on one line (a line of JSON Lines). Texts from the profile and the log are
// bytes of the ANSI code page: valid UTF-8 is passed on, any other byte is written as the
// character of the same number (Latin-1), so that the output is always valid JSON; controls
// (C0, DEL, NUL and the C1 controls in UTF-8 too) are always escaped, so that none reaches a
// terminal that shows the JSON.
#ifndef QDDIAG_JSON_H
#define QDDIAG_JSON_H

#include <string>
#include <vector>

namespace qddiag {

// The JSON string literal of text, quotes included.
std::string JsonQuoted(const std::string& text);

class JsonWriter {
public:
    // oneLine: no line breaks, items parted by ", ".
    explicit JsonWriter(bool oneLine = false) : oneLine_(oneLine) {}
    void BeginObject(const char* key = nullptr);
    void EndObject();
    void BeginArray(const char* key = nullptr);
    void EndArray();
    void String(const char* key, const std::string& value);
    void Number(const char* key, long long value);
    void Bool(const char* key, bool value);
    void Null(const char* key);
    // value, or null when it is empty: a text the log or the profile does not give.
    void StringOrNull(const char* key, const std::string& value);
    // The finished text, with a final newline.
    std::string Text() const { return out_ + "\n"; }

private:
    void Start(const char* key);
    void Newline();
    bool oneLine_;
    std::string out_;
    std::vector<bool> hasItems_;  // per open container
};

}  // namespace qddiag

#endif
