// Starting the log while keeping what it held, a private helper of log_files.cpp.
//
// The log's folder may be one that other users can write (shared_folder.h), so nothing at a
// kept name is ever opened: kept names are examined without following a link and changed only
// by renameat, which moves or replaces a name and never follows one. A planted link, FIFO or
// device at a kept name is never followed, written or waited for; and since it is no kept log
// of ours it is not moved or replaced either: the history ends below it. The log's own name is
// never free for someone else to take: the fresh log is made under a temporary name beside it,
// exclusively, with the log's owner and permissions, and exchanged with the log in one rename
// (RENAME_EXCHANGE); only where the file system cannot exchange are the two renames made one
// after the other. Every call goes through the backend's seam, where tests fail any of them.
//
// The moves are safe without the log guard too (where its exclusion was lost without anyone
// knowing: the user's lock object removed under a running process, say). A kept log moves only
// to a free name (RENAME_NOREPLACE), never over another kept log, except the oldest one into the
// last kept name; a start that finds a name taken by another start that raced it looks at the
// names again and makes its moves from there. Whatever the exchange puts under the temporary
// name, the old log or a fresh one another start put at the name meanwhile, is kept the same way.
#ifndef QD_PLATFORM_POSIX_LOG_KEEP_H
#define QD_PLATFORM_POSIX_LOG_KEEP_H

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

// Keeps the log at path as kept log 1, the kept logs 1 to keep - 1 moving up one number and
// kept log keep going, and puts a fresh log holding text at its name. False when the fresh log
// is not in place: the caller then starts the log as without keeping. Nothing has moved then
// when the fresh log could not be made; a rename refused later leaves the kept logs moved so
// far, in order, since a kept log only ever moves to a higher number. The caller holds the log
// guard; keep is 1 to kMaxKeptLogs.
bool KeepAndStartLog(const char* path, unsigned keep, const char* text, std::size_t size);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
