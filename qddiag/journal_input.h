// A fleet's journal as qddiag reads it: the output of `journalctl -o json` (records from many
// machines, exported from a journal that the machines' journals were carried into, or
// concatenated), from a file or from standard input ("-"). The library's records are those that
// hold QD_KIND; each becomes a message as the log has it (time from __REALTIME_TIMESTAMP in this
// machine's time zone, QD_KIND, QD_COUNTER, CODE_FILE, CODE_LINE, MESSAGE, QD_FRAMES), with the
// host it came from (_HOSTNAME) and the log it was written to there (QD_LOG). Other records are
// counted and passed over. The format is formats/journal_json.h's.
#ifndef QDDIAG_JOURNAL_INPUT_H
#define QDDIAG_JOURNAL_INPUT_H

#include <cstddef>
#include <functional>
#include <string>

#include "log_file.h"

namespace qddiag {

struct JournalMessage {
    LogEntry entry;  // lineNumber: the record's line in the export
    std::string host;
    std::string log;
};

struct JournalTotals {
    std::string path;                         // "-" for standard input
    std::size_t records = 0;                  // JSON records read
    std::size_t messages = 0;                 // the library's, but the notices of unattended starts
    std::size_t byKind[qd::kLineKinds] = {};  // the notices and crashes among them
    std::size_t others = 0;                   // records of other programs
    std::size_t malformed = 0;                // lines that are no record
    std::size_t nullValues = 0;               // values journalctl left out (exported without --all)
    std::string first, last;                  // the earliest and latest time of the messages
};

// Reads the export at path ("-": standard input) to its end, handing each of the library's
// records to each as a message. False, with the reason, when it cannot be read.
bool ReadJournal(const std::string& path, const std::function<void(const JournalMessage&)>& each,
                 JournalTotals* totals, std::string* error);

}  // namespace qddiag

#endif
