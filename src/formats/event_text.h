// The text of a Win32 event: the one insertion string of the event the library reports to the
// Application log, readable without a message file of ours registered, as the event viewer and
// the collectors that forward the event log show an event's strings. Lines end in CR LF, and
// every LF of the text and the path is written as CR LF, as in the log:
//   text                                          (absent for a message without text)
//   (an empty line)
//   KIND counter, path, line N
//   Program: program
//   Log: log path
//   Dropped: N                                    (only after records the log did not take)
//   frame lines, as the log has them              (when the message carries its stack)
// Written here only, for the Win32 backend and the tests. Pure text, no system call.
#ifndef QD_FORMATS_EVENT_TEXT_H
#define QD_FORMATS_EVENT_TEXT_H

#include <cstddef>

#include "formats/system_log_record.h"

namespace qd {

// The longest event text: well within the event log's bound of 31839 characters a string.
constexpr std::size_t kEventTextMax = 8192;

// Formats the record's event text into buf, cut to size - 1 bytes and terminated; returns its
// length. dropped 0 adds no "Dropped" line.
std::size_t FormatEventText(char* buf, std::size_t size, const SystemLogRecord& record,
                            unsigned long dropped);

}  // namespace qd

#endif
