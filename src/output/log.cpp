// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines. The file is the platform's text file: every LF of a line, the
// callers' texts included, is stored as the platform's newline (log_line.cpp).
#include "output/log.h"

#include <cstring>

#include "core/state/scopes.h"
#include "formats/log_line.h"
#include "output/reports.h"
#include "platform/platform.h"

namespace qd {

namespace {

// Room for the header and an appended start's notice line, whose program path may take twice
// its 259 bytes where every LF in it is stored as CR LF.
constexpr std::size_t kStartTextSize = 1024;

// The notice line after an appended start's header, which names the process and the program, so
// that the runs of many programs in one log tell whose they are. Written into buf; returns its
// length (0 when it does not fit).
std::size_t FormatRunLine(char* buf, std::size_t size, const char (&date)[9],
                          const char (&time)[9]) {
    char text[48 + kPathSize];
    FormatRunText(text, sizeof text, platform::ProcessId(), State().modulePath);
    const LineTail tail = MakeLineTail(kOwnSourceName, 0, text, platform::kTextNewline);
    if (size <= kLineHeadRoom + 1) return 0;
    char* const tailStart = buf + kLineHeadRoom;
    const std::size_t tailLength = FormatLineTail(tailStart, size - kLineHeadRoom, tail);
    const char* start = PutNoticeHead(tailStart, date, time, LoadMessagesCount());
    const std::size_t length = static_cast<std::size_t>(tailStart + tailLength - start);
    std::memmove(buf, start, length + 1);
    return length;
}

// An appending start adds its text to the log while the log is within kAppendedLogLimit; a log
// past it is kept first (keep above 0) or emptied, as a start that does not append treats it.
// A start without the guard itself (its holder does not go on: exclusive false) appends too,
// whatever the log holds: another process may be writing the log or starting it meanwhile, and
// emptying or keeping it now could lose what they write. The guard said so once when its wait
// was cut.
bool PutStart(const char* path, unsigned keep, bool append, bool exclusive, const char* text,
              std::size_t size) {
    if (!exclusive || (append && platform::LogFileSize(path) <= kAppendedLogLimit))
        return platform::LogFileStartAppending(path, text, size);
    return platform::LogFileStartKeeping(path, keep, text, size);
}

}  // namespace

bool StartLogFile(unsigned keep, bool append, Answer* reported) {
    DiagnosticState& s = State();
    LogGuardScope guard;
    if (!guard.held()) return false;
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char start[kStartTextSize];
    std::size_t length = FormatLogHeader(start, sizeof start, date, time, platform::kTextNewline);
    if (append) length += FormatRunLine(start + length, sizeof start - length, date, time);
    if (!PutStart(s.logFilePath, keep, append, guard.exclusive(), start, length)) {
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

void LogCrash(Message& m, std::uint64_t crashThread) {
    if (m.bytes == nullptr) return;
    const char* const logPath = LogPath();
    MessageBytes& bytes = *m.bytes;
    const platform::GuardHandle guard = State().logGuard;
    const bool taken =
        !platform::GuardHeldBy(guard, crashThread) && platform::GuardAcquireBounded(guard, logPath);
    LineStamp& stamp = m.stamp;
    platform::CrashDateTime(stamp.date, stamp.time);
    char* const tail = bytes.line();
    const char* start = PutCrashHead(tail, stamp.date, stamp.time, m.counter);
    const std::size_t length = static_cast<std::size_t>(tail + bytes.lineLength() - start);
    if (logPath[0] != '\0') platform::LogFileAppendNow(logPath, start, length);
    if (taken) platform::GuardRelease(guard);
    platform::CrashTell(start, length);
}

}  // namespace qd
