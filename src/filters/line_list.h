// Line keys and line lists: pure functions over texts, no platform calls.
//
// A line key is the file-name part of a path, a comma and the line number ("view.cpp,42").
// A list is free text; membership is a plain substring search, so a key also matches inside a
// longer entry ("view.cpp,4" is found in "view.cpp,42"). Keys added by the library are joined
// with ';'.
#ifndef QD_FILTERS_LINE_LIST_H
#define QD_FILTERS_LINE_LIST_H

#include <cstddef>

#include "core/state/lists.h"

namespace qd {

// Builds the key of (path, line), cut to 263 characters. False for a null path.
bool MakeLineKey(const char* path, int line, LineKey* key);

// Whether the key occurs anywhere in the list.
bool ListContains(const LineList& list, const LineKey& key);

// Appends the key, after a ';' when the list is not empty, unless it is already found in the
// list. A key that would take the list past 999 characters is not added (false).
bool ListAddKey(LineList* list, const LineKey& key);

// Removes the first occurrence of the key with one separator: the character before it, or the
// one after it when it starts the list.
void ListRemoveKey(LineList* list, const LineKey& key);

// Copies text into the list, cut to 999 characters; null gives an empty list.
void ListAssign(LineList* list, const char* text);

// Builds the key that an edit puts into a list or takes out of it. False for a null path, and
// for a key that holds a line break (a CR or LF in the file-name part of the path): such a key
// never enters a list, since the exclude list is written as one line of the profile, and a list
// holding it could never be written again.
bool MakeListKey(const char* path, int line, LineKey* key);

// Adds the key to the list (as ListAddKey), or removes it (as ListRemoveKey).
void ListEditKey(LineList* list, const LineKey& key, bool add);

// The two above in one: false, with the list unchanged, when MakeListKey refuses the path.
bool ListEditLocation(LineList* list, const char* path, int line, bool add);

// Makes location the key of (path, line), reusing it, with the lists' answers for it, when it
// already is. False for a null path or a negative line, which no list matches.
bool PrepareLocationKey(const char* path, int line, LocationKey* location);

// The key of (path, line) among the recent ones, made in the oldest slot when it is not there.
// Null for a null path or a negative line, which no list matches.
LocationKey* RecallLocationKey(const char* path, int line, RecentLocations* recent);

// Whether the key occurs anywhere in the list: the same answer as ListContains. *answer is what
// the list said of the location last: given again while the list has the version it had then,
// and otherwise made again (looking first where the key was) and kept. Inline, since every
// filtered message asks, and mostly of a list it asked before.
bool AskListAgain(const LineList& list, const LocationKey& location, ListAnswer* answer);
inline bool ListHasLocation(const LineList& list, const LocationKey& location, ListAnswer* answer) {
    if (list.version != 0 && answer->version == list.version) return answer->has;
    return AskListAgain(list, location, answer);
}

// The three tests of the dispatcher: null paths and negative lines never match.
bool IsIncluded(const LineList& includeLine, const char* path, int line);
bool IsExcluded(const LineList& excludeLine, const char* path, int line);
bool IsForcedToLog(const LineList& forceToLogLines, const char* path, int line);

}  // namespace qd

#endif
