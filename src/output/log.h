// The log file: starting it with its header and appending one line per message record. The
// formats of both are formats/log_line.h.
#ifndef QD_OUTPUT_LOG_H
#define QD_OUTPUT_LOG_H

#include <cstdint>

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

// The log's path for the record of the process's own crash (Message::crash): the same line, with
// the word CRASH (formats/log_line.h), in one write under the log guard, on a path that
// allocates nothing and waits for nothing without a bound, since the crashing thread may hold
// every lock. The record's bytes are built into storage of its own (MessageBytes::BuildForCrash)
// and its counter given; the guard is waited for a few seconds at most, and not at all when
// crashThread holds it already (the crash came while that thread wrote a line); the date and
// time are read without the C library's lock; the log is opened for the line. The same line is
// then told on standard error and the debugger output. Called once, by the crash's sink.
void LogCrash(Message& message, std::uint64_t crashThread);

}  // namespace qd

#endif
