// Line keys and the substring rules of the include, exclude and force-to-log lists.
#include "filters/line_list.h"

#include <cstdio>
#include <cstring>

namespace qd {

namespace {

// Everything after the last separator of either kind (the library's word-at-a-time search
// functions beat a loop over the characters on this path of every filtered message).
const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash;
    if (backslash != nullptr && (last == nullptr || backslash > last)) last = backslash;
    return last != nullptr ? last + 1 : path;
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
    // Written by hand: a key is built for every filtered message, and printf would cost more
    // than all the rest. The number's room is kept first so that a long file name is cut, never
    // the line.
    unsigned magnitude = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
    std::size_t numberLength = line < 0 ? 3 : 2;  // ',', the sign, the first digit
    for (unsigned rest = magnitude; rest >= 10; rest /= 10) ++numberLength;

    const char* name = FileNamePart(path);
    std::size_t nameLength = std::strlen(name);
    const std::size_t room = kLineKeySize - 1 - numberLength;
    if (nameLength > room) nameLength = room;
    std::memcpy(key->text, name, nameLength);

    char* p = key->text + nameLength + numberLength;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (line < 0) *--p = '-';
    *--p = ',';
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
