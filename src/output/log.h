// The log file: starting it with its header and appending one line per message. The formats
// of both are formats/log_line.h.
#ifndef QD_OUTPUT_LOG_H
#define QD_OUTPUT_LOG_H

#include <cstdint>

#include "platform/platform.h"

namespace qd {

// Truncates the log and writes its header, under the log guard, in one write; with keep above 0
// the log is kept first, as the newest of that many kept logs, and a fresh one started in its
// place (platform::LogFileStartKeeping). With append, the header and a notice line naming the
// process and the program (formats/log_line.h) are written after what the log holds instead,
// while it holds at most kAppendedLogLimit (formats/kept_logs.h); past that it is kept or
// emptied first as without append. On failure raises the report of the initialisation (line
// 742) and returns false. Called with stateLock held.
bool StartLogFile(unsigned keep, bool append);

// Appends one message line to the log at logFilePath, with the counter as it is when the line
// is written: QDDebugLogLine, and the log step of every message. The frame lines of stack, when
// given, follow the message line in the same write; they are described before the log guard is
// taken, so that other writers never wait for symbol information. On failure raises the report
// of the append (line 1258). Needs no lock; takes the log guard.
void WriteLogLine(const char* path, int line, const char* text, int kind,
                  const platform::CallStack* stack = nullptr);

// Appends the record of the process's own crash, in the message line's format with the word
// CRASH (formats/log_line.h): program and line 0 for its location, text for what happened, and
// the frame lines of stack. It goes the way every line goes, in one write under the log guard,
// but on a path that allocates nothing and waits for nothing without a bound, since the
// crashing thread may hold every lock: the line is built in storage of its own, the guard is
// waited for a few seconds at most and not at all when crashThread holds it already (the crash
// came while that thread wrote a line), and the log is opened for the line. The same line is
// then told on standard error and the debugger output. Called once, by the crash's sink.
void WriteCrashLine(const char* program, const char* text, const platform::CallStack& stack,
                    bool exactPlace, int counter, std::uint64_t crashThread);

// Appends the library's notice line ("NOTICE", formats/log_line.h) the same way: the release-build
// notice of a run nobody watches, which is logged instead of shown.
void WriteNoticeLine(const char* path, int line, const char* text);

}  // namespace qd

#endif
