// Line keys and the substring rules of the include, exclude and force-to-log lists.
#include "filters/line_list.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qd {

namespace {

// The versions of the lists' texts, one counter for every list of the process. Lists are
// written seldom (initialisation, an edit), so the locked add costs nothing that counts.
std::atomic<std::uint64_t> g_lastListVersion{0};

void NewVersion(LineList* list) {
    list->version = g_lastListVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Everything after the last separator of either kind: one pass to the end, then back to the
// separator, which the short file names of real paths make a few steps.
const char* FileNamePart(const char* path, std::size_t* nameLength) {
    const char* end = path + std::strlen(path);
    const char* name = end;
    while (name != path && name[-1] != '/' && name[-1] != '\\') --name;
    *nameLength = static_cast<std::size_t>(end - name);
    return name;
}

// The joined key, as MakeLineKey builds it, with its length.
std::size_t BuildKey(const char* path, int line, LineKey* key) {
    char digits[16];
    char* const end = digits + sizeof digits;
    char* p = end;
    unsigned magnitude = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (line < 0) *--p = '-';
    *--p = ',';
    const std::size_t numberLength = static_cast<std::size_t>(end - p);
    std::size_t nameLength = 0;
    const char* name = FileNamePart(path, &nameLength);
    // The number's room is kept first, so that a long file name is cut, never the line.
    const std::size_t room = kLineKeySize - 1 - numberLength;
    if (nameLength > room) nameLength = room;
    std::memcpy(key->text, name, nameLength);
    std::memcpy(key->text + nameLength, p, numberLength);
    key->text[nameLength + numberLength] = '\0';
    return nameLength + numberLength;
}

// ---- The substring search ------------------------------------------------------------------
// A list is searched on every filtered message. The places where the key's first character
// occurs are found with strchr, and each is compared with the key a word at a time; reading
// whole words stays inside both buffers, and the key has no terminator inside, so a match never
// runs past the list's end. A list that offers too many such places (a contrived one) is left to
// strstr, whose time is linear.

using Word = std::uint64_t;

Word Load(const char* at) {
    Word w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// Whether the key (length characters) starts at list.text + at.
bool KeyAt(const LineList& list, std::size_t at, const LineKey& key, std::size_t length) {
    std::size_t i = 0;
    for (; i + sizeof(Word) <= length && at + i + sizeof(Word) <= kLineListSize; i += sizeof(Word))
        if (Load(list.text + at + i) != Load(key.text + i)) return false;
    for (; i < length; ++i)
        if (at + i >= kLineListSize || list.text[at + i] != key.text[i]) return false;
    return true;
}

constexpr std::size_t kNotFound = ~std::size_t{0};

// Where the key (length characters, at least one) first occurs in the list, or kNotFound.
std::size_t FindKey(const LineList& list, const LineKey& key, std::size_t length) {
    constexpr int kMaxPlaces = 16;
    const char* at = std::strchr(list.text, key.text[0]);
    for (int n = 0; at != nullptr && n < kMaxPlaces; ++n) {
        const std::size_t offset = static_cast<std::size_t>(at - list.text);
        if (KeyAt(list, offset, key, length)) return offset;
        at = std::strchr(at + 1, key.text[0]);
    }
    if (at != nullptr) at = std::strstr(at, key.text);
    return at != nullptr ? static_cast<std::size_t>(at - list.text) : kNotFound;
}

bool ListHasKey(const LineList& list, const LineKey& key, std::size_t length) {
    return FindKey(list, key, length) != kNotFound;
}

// Matches a list only when there is something to match against.
bool ListMatches(const LineList& list, const char* path, int line) {
    if (path == nullptr || line < 0 || list.text[0] == '\0') return false;
    LineKey key;
    const std::size_t length = BuildKey(path, line, &key);
    return ListHasKey(list, key, length);
}

}  // namespace

bool MakeLineKey(const char* path, int line, LineKey* key) {
    key->text[0] = '\0';
    if (path == nullptr) return false;
    // Written by hand: a key is built for every filtered message, and printf would cost more
    // than all the rest.
    BuildKey(path, line, key);
    return true;
}

bool PrepareLocationKey(const char* path, int line, LocationKey* location) {
    if (path == nullptr || line < 0) return false;
    if (location->kept && location->line == line && std::strcmp(location->path, path) == 0)
        return true;
    location->length = BuildKey(path, line, &location->key);
    location->line = line;
    const std::size_t pathLength = std::strlen(path);
    location->kept = pathLength < sizeof location->path;
    if (location->kept) std::memcpy(location->path, path, pathLength + 1);
    // Another location's answers are none of this one's; its places are no worse a guess.
    location->include.version = 0;
    location->exclude.version = 0;
    location->force.version = 0;
    return true;
}

LocationKey* RecallLocationKey(const char* path, int line, RecentLocations* recent) {
    if (path == nullptr || line < 0) return nullptr;
    for (LocationKey& slot : recent->slot)
        if (slot.kept && slot.line == line && std::strcmp(slot.path, path) == 0) return &slot;
    LocationKey& oldest = recent->slot[recent->next % kRecentLocations];
    recent->next = (recent->next + 1) % kRecentLocations;
    oldest.kept = false;  // built again, whatever it held
    PrepareLocationKey(path, line, &oldest);
    return &oldest;
}

namespace {

// Whether the key is in the list, looked for first where the answer last found it.
bool SearchFromHint(const LineList& list, const LocationKey& location, std::size_t* hint) {
    // A key found at the hint, with no terminator before it, is in the list, whatever the list
    // holds now (bytes after the terminator may be left from an earlier, longer list).
    const std::size_t at = *hint;
    if (at + location.length <= kLineListSize &&
        std::memcmp(list.text + at, location.key.text, location.length) == 0 &&
        std::memchr(list.text, '\0', at) == nullptr)
        return true;
    const std::size_t found = FindKey(list, location.key, location.length);
    if (found == kNotFound) return false;
    *hint = found;
    return true;
}

}  // namespace

bool AskListAgain(const LineList& list, const LocationKey& location, ListAnswer* answer) {
    answer->has = SearchFromHint(list, location, &answer->hint);
    answer->version = list.version;
    return answer->has;
}

bool ListContains(const LineList& list, const LineKey& key) {
    const std::size_t length = std::strlen(key.text);
    return length == 0 || ListHasKey(list, key, length);
}

bool ListAddKey(LineList* list, const LineKey& key) {
    if (ListContains(*list, key)) return true;
    std::size_t used = std::strlen(list->text);
    std::size_t separator = used > 0 ? 1 : 0;
    std::size_t keyLength = std::strlen(key.text);
    if (used + separator + keyLength > kLineListSize - 1) return false;
    if (separator) list->text[used++] = ';';
    std::memcpy(list->text + used, key.text, keyLength + 1);
    NewVersion(list);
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
    NewVersion(list);
}

void ListAssign(LineList* list, const char* text) {
    if (text == nullptr) text = "";
    std::snprintf(list->text, kLineListSize, "%s", text);
    NewVersion(list);
}

bool MakeListKey(const char* path, int line, LineKey* key) {
    if (!MakeLineKey(path, line, key)) return false;
    if (std::strpbrk(key->text, "\r\n") == nullptr) return true;
    key->text[0] = '\0';
    return false;
}

void ListEditKey(LineList* list, const LineKey& key, bool add) {
    if (add) {
        ListAddKey(list, key);
    } else {
        ListRemoveKey(list, key);
    }
}

bool ListEditLocation(LineList* list, const char* path, int line, bool add) {
    LineKey key;
    if (!MakeListKey(path, line, &key)) return false;
    ListEditKey(list, key, add);
    return true;
}

bool IsIncluded(const LineList& includeLine, const char* path, int line) {
    if (path == nullptr || line < 0) return false;
    return includeLine.text[0] == '\0' || ListMatches(includeLine, path, line);
}

bool IsExcluded(const LineList& excludeLine, const char* path, int line) {
    return ListMatches(excludeLine, path, line);
}

bool IsForcedToLog(const LineList& forceToLogLines, const char* path, int line) {
    return ListMatches(forceToLogLines, path, line);
}

}  // namespace qd
