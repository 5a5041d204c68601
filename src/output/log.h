// The log file: starting it with its header and appending one line per message. The formats
// of both are formats/log_line.h.
#ifndef QD_OUTPUT_LOG_H
#define QD_OUTPUT_LOG_H

#include "platform/platform.h"

namespace qd {

// Truncates the log and writes its header, under the log guard, in one write; with keep above 0
// the log is kept first, as the newest of that many kept logs, and a fresh one started in its
// place (platform::LogFileStartKeeping). With append, the header and a notice line naming the
// process and the program (formats/log_line.h) are written after what the log holds instead,
// while it holds at most kAppendedLogLimit (formats/kept_logs.h); past that it is kept or
// emptied first as without append. Where the guard's wait was cut (a holder that does not go
// on), the header is appended too, whatever the log holds: it is neither emptied nor kept. On
// failure raises the report of the initialisation (line 742) and returns false. Called with
// stateLock held.
bool StartLogFile(unsigned keep, bool append);

// Appends one message line to the log at logFilePath, with the counter as it is when the line
// is written: QDDebugLogLine, and the log step of every message. The frame lines of stack, when
// given, follow the message line in the same write; they are described before the log guard is
// taken, so that other writers never wait for symbol information. On failure raises the report
// of the append (line 1258). Needs no lock; takes the log guard.
void WriteLogLine(const char* path, int line, const char* text, int kind,
                  const platform::CallStack* stack = nullptr);

// Appends the library's notice line ("NOTICE", formats/log_line.h) the same way: the release-build
// notice of a run nobody watches, which is logged instead of shown.
void WriteNoticeLine(const char* path, int line, const char* text);

}  // namespace qd

#endif
