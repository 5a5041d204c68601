// The library's own failure reports: the source name they come from, the line and the text of
// each, and the operation that shows one and returns the answer. The library raises them
// (profile/init.cpp, output/log.cpp) and the companion tool names them (qddiag status) from
// this one header.
#ifndef QD_OUTPUT_REPORTS_H
#define QD_OUTPUT_REPORTS_H

#include "output/answer.h"

namespace qd {

// The source name of the library's own reports, and of its notifications to the host.
inline constexpr char kOwnSourceName[] = ".\\qddebug";

// A report as the dialog shows it: "File: .\qddebug", the line and the text.
struct FailureReport {
    int line;
    const char* text;
};

// The executable's path is not available, or a file path beside it would not fit.
inline constexpr FailureReport kNoPathReport{538, "Can't find path to Application"};
// The profile's options section is empty and the template could not be written.
inline constexpr FailureReport kNoProfileReport{624, "Can't init debug profile"};
// The log could not be started (truncated, given its header), or a line could not be appended.
// The text is a format: the log's path, then the platform's error code in hexadecimal.
inline constexpr FailureReport kLogStartReport{742, "Can't open log file %s, because of error: %x"};
inline constexpr FailureReport kLogAppendReport{1258,
                                                "Can't open log file %s, because of error: %x"};

// Shows the report as a critical message from kOwnSourceName and returns the answer, about
// (kOwnSourceName, the report's line), which its caller hands up to core to carry out: a break
// into the debugger, the end of the process, or the redirection of this report's line to the
// log (Abort, then Yes). Nothing while the engine is disabled or another dialog is up. Takes
// stateLock; the caller holds no lock but stateLock.
Answer ReportFailure(const FailureReport& report);
// A log report, its text made from the log's path and the platform's error code.
Answer ReportLogFailure(const FailureReport& report, const char* logPath, unsigned long error);

}  // namespace qd

#endif
