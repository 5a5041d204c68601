// One message as the system log takes it: the fields that the journal's datagram
// (journal_fields.h), the syslog line (syslog_line.h) and the Win32 event's text (event_text.h)
// are made of. The library fills it from a message's record, after the log line is written;
// the platform sends it. Pure data, no system call.
#ifndef QD_FORMATS_SYSTEM_LOG_RECORD_H
#define QD_FORMATS_SYSTEM_LOG_RECORD_H

#include <cstddef>

namespace qd {

// The severities of syslog, which the journal's PRIORITY and the syslog line's PRI take.
constexpr int kSeverityCritical = 2;  // a critical error, a crash
constexpr int kSeverityError = 3;     // an assertion
constexpr int kSeverityNotice = 5;    // the library's notice
constexpr int kSeverityInfo = 6;      // a trace

// Every text is a view of the caller's bytes, not terminated where a length is given beside
// it; none is null (platform::SystemLogSend makes a null one empty).
struct SystemLogRecord {
    int severity;          // 0 to 7
    const char* kindWord;  // the log's word for the kind: "ASSERT", "CRITICAL ERROR", ...
    const char* program;   // the executable's file name
    const char* path;      // the reporting source file, "(null)" as the log writes a null one
    int line;
    const char* text;  // the log line's text part, any bytes; empty for a message without text
    std::size_t textLength;
    int counter;          // the message's counter, as its log line carries it
    const char* logPath;  // the log the line went to
    // The frame lines as the log has them after the message's line ("    #0 ..." and the
    // newline each), or empty: the message carries no stack.
    const char* frames;
    std::size_t framesLength;
};

}  // namespace qd

#endif
