// The names of the kept logs: the history that starting the log may keep beside it. A kept log
// is named as the log with its number before the extension, QDDIAGNOSTIC.1.TXT the newest and
// QDDIAGNOSTIC.<n>.TXT the oldest, in the log's own folder. Pure text, no system call: the
// library, the companion tool and the tests name them with this one rule.
#ifndef QD_FORMATS_KEPT_LOGS_H
#define QD_FORMATS_KEPT_LOGS_H

#include <cstddef>
#include <cstdint>

namespace qd {

// The most kept logs a log has. Every start of the log examines the kept names and renames
// each kept log while the other writers of the log wait for the log guard, so the history is
// bounded well below what a folder could hold.
constexpr unsigned kMaxKeptLogs = 99;

// How much a log that every start appends to (DIAGNOSTIC_LOG_APPEND=1) may hold before a start
// moves it into the kept logs (DIAGNOSTIC_LOG_KEEP), or empties it where none are kept: 4 MiB. A
// start that finds the log past it starts a fresh one, so that with N kept logs the history holds
// at most N + 1 logs of about that size, each a little more by what the runs still under way at
// its start went on writing to it.
constexpr std::uint64_t kAppendedLogLimit = 4u * 1024u * 1024u;

// The bytes a kept log's path may take with its terminator, as the log's own path may.
constexpr std::size_t kKeptLogPathSize = 260;

// The path of kept log n (1 to kMaxKeptLogs) of the log at logPath, into buf: the file name
// (what follows the last '/' or '\') gets ".<n>" before its last '.', or at its end when it has
// none. Returns its length; 0, with buf empty when it has room, when n is out of range or the
// path does not fit in size bytes with its terminator: never a cut name.
std::size_t KeptLogPath(const char* logPath, unsigned n, char* buf, std::size_t size);

}  // namespace qd

#endif
