// The library's own failure reports, shown through the dialog. Their answers need nothing above
// this floor: a report is critical, so Abort asks only whether to redirect this report's line
// (the state's force-to-log list), never the whole mode.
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

}  // namespace

void ReportFailure(const FailureReport& report) {
    StateLockScope lock;
    ActOnReportAnswer(report.line,
                      ShowAssertDialog(kOwnSourceName, report.line, report.text, KIND_CRITICAL));
}

void ReportLogFailure(const FailureReport& report, const char* logPath, unsigned long error) {
    char message[128 + kPathSize];
    if (std::snprintf(message, sizeof message, report.text, logPath, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    ReportFailure({report.line, message});
}

}  // namespace qd
