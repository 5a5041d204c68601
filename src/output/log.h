// The log file: starting it with its header and appending one line per message record. The
// formats of both are formats/log_line.h.
#ifndef QD_OUTPUT_LOG_H
#define QD_OUTPUT_LOG_H

#include "output/answer.h"
#include "output/message.h"

namespace qd {

// Truncates the log and writes its header, under the log guard, in one write; with keep above 0
// the log is kept first, as the newest of that many kept logs, and a fresh one started in its
// place (platform::LogFileStartKeeping). With append, the header and a notice line naming the
// process and the program (formats/log_line.h) are written after what the log holds instead,
// while it holds at most kAppendedLogLimit (formats/kept_logs.h); past that it is kept or
// emptied first as without append. Where the guard's wait was cut (a holder that does not go
// on), the header is appended too, whatever the log holds: it is neither emptied nor kept. On
// failure raises the report of the initialisation (line 742), puts its answer into *reported
// and returns false. Called with stateLock held.
bool StartLogFile(unsigned keep, bool append, Answer* reported);

// Appends the message's line, as its record's bytes hold it (MessageRecord::Built, which
// describes the frames before the guard is taken, so that other writers never wait for symbol
// information), to the log at logFilePath. Under the log guard it stamps the record with the
// counter, the date, the time and their second, puts the line's head in front and hands the
// line and its second to the platform. On failure raises the report of the append (line
// 1258) once the guard is given back, and puts its answer into *reported. Needs no lock.
void LogMessage(Message& message, Answer* reported);

}  // namespace qd

#endif
