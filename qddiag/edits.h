// Edits of a profile: the enable, unattended and append switches, the mode, the call stacks, the
// kept logs, the crash capture and the two line lists, each one key written through the library's
// own profile code, nothing else changed. An edit writes exactly what the library will read back,
// or nothing. Each returns the exit status and tells the user what it did, or with --dry-run what
// it would do, or why it could not.
#ifndef QDDIAG_EDITS_H
#define QDDIAG_EDITS_H

#include <string>

#include "filters/line_list.h"
#include "place.h"

namespace qddiag {

int EditEnable(const Place& place, bool enable, bool dryRun);
int EditUnattended(const Place& place, bool unattended, bool dryRun);
int EditMode(const Place& place, int mode, bool dryRun);
// DIAGNOSTIC_STACK, DIAGNOSTIC_LOG_KEEP: keys that hold one number, not in the template.
int EditStack(const Place& place, int stack, bool dryRun);
int EditKeep(const Place& place, int keep, bool dryRun);
// DIAGNOSTIC_CRASH: 0, 1 or 2, not in the template either.
int EditCrash(const Place& place, int crash, bool dryRun);
// DIAGNOSTIC_LOG_APPEND=1 or 0.
int EditAppend(const Place& place, bool append, bool dryRun);
// Adds the key to the list key (INCLUDE_LINE, EXCLUDE_LINE) or removes it as a whole entry.
// Since a key matches anywhere in a list, the locations of the log whose fate the edit changes
// besides the key's own, and the entries of the list the new one also matches, are listed as
// a warning.
int EditLineList(const Place& place, const char* listKey, const qd::LineKey& key, bool add,
                 bool dryRun);

// The location of message `counter` of the log: its path and line. False, with the reason.
bool MessageLocation(const Place& place, long long counter, std::string* path, int* line,
                     std::string* error);

// Removes every entry of the list that is exactly the key (blanks around it allowed), with one
// separator, the one before it or, at the start, the one after it. Returns how many it removed.
int RemoveWholeEntries(qd::LineList* list, const qd::LineKey& key);

// The ';'-separated entry of the list around position at.
std::string EntryAround(const std::string& list, std::size_t at);

// Why a list key's value, written as it is, would not read back as itself (blanks around it,
// quotes around it, a line break or a NUL in it); "" when it would.
std::string ReadBackProblem(const char* key, const std::string& value);

}  // namespace qddiag

#endif
