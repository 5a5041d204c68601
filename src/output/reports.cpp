// The library's own failure reports, shown through the dialog: each one asks and returns the
// answer, which core carries out. A report is critical, so Abort asks only whether to redirect
// this report's line, never the whole mode. In a run nobody watches a report is told, and
// logged in the box's place only where the log can take it: never a report about the log
// itself (742, 1258), which would fail again and again, and none before this process has
// started the log (538, 624 at the first start), whose start would truncate it away with the
// last run's lines.
#include "output/reports.h"

#include <cstdio>

#include "QDDebugApi.h"
#include "core/state/scopes.h"
#include "output/dialog.h"
#include "output/log.h"
#include "output/message.h"

namespace qd {

namespace {

Answer Report(const FailureReport& report, bool aboutTheLog) {
    StateLockScope lock;
    const bool logInstead = !aboutTheLog && State().logCreated;
    MessageRecord record(kOwnSourceName, report.line, report.text, KIND_CRITICAL);
    bool told = false;
    Answer answer = ShowReportDialog(record.message(), &told);
    // A told box answered Ignore: the answer to a report that logging it raised is the one to
    // carry out.
    if (told && logInstead) LogMessage(record.Built(false), &answer);
    return answer;
}

}  // namespace

Answer ReportFailure(const FailureReport& report) { return Report(report, false); }

Answer ReportLogFailure(const FailureReport& report, const char* logPath, unsigned long error) {
    char message[128 + kPathSize];
    if (std::snprintf(message, sizeof message, report.text, logPath, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    return Report({report.line, message}, true);
}

}  // namespace qd
