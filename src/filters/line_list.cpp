// Line keys and the substring rules of the include, exclude and force-to-log lists.
#include "filters/line_list.h"

#include <cstdio>
#include <cstring>

namespace qd {

namespace {

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return name;
}

// Matches a list only when there is something to match against.
bool ListMatches(const LineList& list, const char* path, int line) {
    if (path == nullptr || line < 0 || list.text[0] == '\0') return false;
    LineKey key;
    return MakeLineKey(path, line, &key) && ListContains(list, key);
}

}  // namespace

bool MakeLineKey(const char* path, int line, LineKey* key) {
    key->text[0] = '\0';
    if (path == nullptr) return false;
    // The number goes in first so that a long file name is cut, never the line.
    char number[16];
    int numberLength = std::snprintf(number, sizeof number, ",%d", line);
    const char* name = FileNamePart(path);
    std::size_t room = kLineKeySize - 1 - static_cast<std::size_t>(numberLength);
    std::size_t nameLength = std::strlen(name);
    if (nameLength > room) nameLength = room;
    std::memcpy(key->text, name, nameLength);
    std::memcpy(key->text + nameLength, number, static_cast<std::size_t>(numberLength) + 1);
    return true;
}

bool ListContains(const LineList& list, const LineKey& key) {
    return std::strstr(list.text, key.text) != nullptr;
}

bool ListAddKey(LineList* list, const LineKey& key) {
    if (ListContains(*list, key)) return true;
    std::size_t used = std::strlen(list->text);
    std::size_t separator = used > 0 ? 1 : 0;
    std::size_t keyLength = std::strlen(key.text);
    if (used + separator + keyLength > kLineListSize - 1) return false;
    if (separator) list->text[used++] = ';';
    std::memcpy(list->text + used, key.text, keyLength + 1);
    return true;
}

void ListRemoveKey(LineList* list, const LineKey& key) {
    std::size_t keyLength = std::strlen(key.text);
    if (keyLength == 0) return;
    char* found = std::strstr(list->text, key.text);
    if (found == nullptr) return;
    char* from = found;
    char* to = found + keyLength;
    if (found != list->text) {
        --from;  // the separator in front of it
    } else if (*to != '\0') {
        ++to;  // the separator after it
    }
    std::memmove(from, to, std::strlen(to) + 1);
}

void ListAssign(LineList* list, const char* text) {
    if (text == nullptr) text = "";
    std::snprintf(list->text, kLineListSize, "%s", text);
}

bool IsIncluded(const LineList& includeLine, const char* path, int line) {
    if (path == nullptr || line < 0) return false;
    if (includeLine.text[0] == '\0') return true;
    LineKey key;
    return MakeLineKey(path, line, &key) && ListContains(includeLine, key);
}

bool IsExcluded(const LineList& excludeLine, const char* path, int line) {
    return ListMatches(excludeLine, path, line);
}

bool IsForcedToLog(const LineList& forceToLogLines, const char* path, int line) {
    return ListMatches(forceToLogLines, path, line);
}

}  // namespace qd
