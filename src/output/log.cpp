// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines. The file is the platform's text file: every LF of a line, the
// callers' texts included, is stored as the platform's newline (log_line.cpp).
#include "output/log.h"

#include "core/state/scopes.h"
#include "formats/log_line.h"
#include "output/reports.h"
#include "platform/platform.h"

namespace qd {

bool StartLogFile(unsigned keep, Answer* reported) {
    DiagnosticState& s = State();
    LogGuardScope guard;
    if (!guard.held()) return false;
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char header[128];
    const std::size_t length =
        FormatLogHeader(header, sizeof header, date, time, platform::kTextNewline);
    if (!platform::LogFileStartKeeping(s.logFilePath, keep, header, length)) {
        unsigned long error = platform::LastError();
        // The report takes stateLock, which another thread may hold while it waits for the
        // guard: the guard goes back first.
        guard.release();
        PutAnswer(reported, ReportLogFailure(kLogStartReport, s.logFilePath, error));
        return false;
    }
    return true;
}

void LogMessage(Message& m, Answer* reported) {
    if (m.bytes == nullptr) return;
    const char* const logPath = LogPath();  // QDDebugLogLine comes without stateLock
    MessageBytes& bytes = *m.bytes;
    // The date, the time and the counter are read under the guard, so that the lines of the
    // file follow one another in time and in count.
    LogGuardScope guard;
    if (!guard.held()) return;  // the process is ending: see platform::GuardAcquire
    LineStamp& stamp = m.stamp;
    stamp.second = platform::LocalDateTime(stamp.date, stamp.time);
    m.counter = LoadMessagesCount();
    char* const tail = bytes.line();
    const char* start = m.notice ? PutNoticeHead(tail, stamp.date, stamp.time, m.counter)
                                 : PutLineHead(tail, stamp.date, stamp.time, m.kind, m.counter);
    const std::size_t length = static_cast<std::size_t>(tail + bytes.lineLength() - start);
    if (!platform::LogFileAppend(logPath, start, length, stamp.second)) {
        unsigned long error = platform::LastError();
        guard.release();
        PutAnswer(reported, ReportLogFailure(kLogAppendReport, logPath, error));
    }
}

}  // namespace qd
