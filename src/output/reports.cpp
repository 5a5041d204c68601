// The library's own failure reports, shown through the dialog. Their answers need nothing above
// this floor: a report is critical, so Abort asks only whether to redirect this report's line
// (the state's force-to-log list), never the whole mode. In a run nobody watches a report is
// told, and logged only where the log can take it: never a report about the log itself (742,
// 1258), which would fail again and again, and none before this process has started the log
// (538, 624 at the first start), whose start would truncate it away with the last run's lines.
#include "output/reports.h"

#include <cstdio>

#include "QDDebugApi.h"
#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "output/dialog.h"

namespace qd {

namespace {

void ActOnReportAnswer(int line, DialogAnswer answer) {
    switch (answer) {
        case DialogAnswer::kBreak: BreakIntoDebugger(); return;
        case DialogAnswer::kEndProcess: EndProcessOnAnswer(); return;
        case DialogAnswer::kRedirectLocation:
            ListEditLocation(&State().forceToLogLines, kOwnSourceName, line, true);
            return;
        case DialogAnswer::kContinue:
        case DialogAnswer::kRedirectAll: return;  // the second is never the answer to a report
    }
}

void Report(const FailureReport& report, bool aboutTheLog) {
    StateLockScope lock;
    const UnattendedLine logInstead =
        !aboutTheLog && State().logCreated ? UnattendedLine::kWrite : UnattendedLine::kNone;
    ActOnReportAnswer(report.line, ShowAssertDialog(kOwnSourceName, report.line, report.text,
                                                    KIND_CRITICAL, logInstead));
}

}  // namespace

void ReportFailure(const FailureReport& report) { Report(report, false); }

void ReportLogFailure(const FailureReport& report, const char* logPath, unsigned long error) {
    char message[128 + kPathSize];
    if (std::snprintf(message, sizeof message, report.text, logPath, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    Report({report.line, message}, true);
}

}  // namespace qd
