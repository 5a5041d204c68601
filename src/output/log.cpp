// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines. The file is the platform's text file: every LF of a line, the
// callers' texts included, is stored as the platform's newline (log_line.cpp).
#include "output/log.h"

#include <memory>
#include <new>

#include "core/state/scopes.h"
#include "formats/log_line.h"
#include "output/reports.h"
#include "output/stack_lines.h"
#include "platform/platform.h"

namespace qd {

namespace {

constexpr std::size_t kStackLineSize = 2048;

// The word at the head of a line: a message's kind's, or the notice's.
struct LineWord {
    bool notice;
    int kind;
};

}  // namespace

namespace {

// Starts the log by appending its header after whatever the log holds: it neither empties nor
// moves it.
bool AppendLogHeader(const char* path, const char* header, std::size_t length) {
    return platform::LogFileAppend(path, header, length);
}

}  // namespace

bool StartLogFile(unsigned keep) {
    DiagnosticState& s = State();
    LogGuardScope guard;
    if (!guard.held()) return false;
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char header[128];
    const std::size_t length =
        FormatLogHeader(header, sizeof header, date, time, platform::kTextNewline);
    // Without the guard itself (its holder does not go on), another process may be writing the
    // log or starting it too: emptying or keeping it now could lose what they write. The guard
    // said so once when its wait was cut.
    const bool started = guard.exclusive()
                             ? platform::LogFileStartKeeping(s.logFilePath, keep, header, length)
                             : AppendLogHeader(s.logFilePath, header, length);
    if (!started) {
        unsigned long error = platform::LastError();
        // The report takes stateLock, which another thread may hold while it waits for the
        // guard: the guard goes back first.
        guard.release();
        ReportLogFailure(kLogStartReport, s.logFilePath, error);
        return false;
    }
    return true;
}

namespace {

void AppendLine(const char* path, int line, const char* text, LineWord word,
                const platform::CallStack* stack) {
    const char* const logPath = LogPath();  // QDDebugLogLine comes without stateLock
    // All of the line but its date, time and counter is built before the guard is taken, so
    // that other writers wait only for the write. Lines that fit the stack buffer cost no
    // allocation; longer ones are built on the heap so that they still leave in one write, and
    // are cut to the stack buffer only without memory.
    const LineTail tail = MakeLineTail(path, line, text, platform::kTextNewline);
    char stackLine[kStackLineSize];
    std::unique_ptr<char[]> big;
    char* buf = stackLine;
    std::size_t size = sizeof stackLine;
    // The frame lines follow the message line in the same write.
    const std::size_t frames = stack != nullptr ? StackLinesRoom(*stack) : 0;
    const std::size_t need = kLineHeadRoom + LineTailLength(tail) + 1 + frames;
    if (need > size) {
        big.reset(new (std::nothrow) char[need]);
        if (big != nullptr) {
            buf = big.get();
            size = need;
        }
    }
    char* const tailStart = buf + kLineHeadRoom;
    std::size_t tailLength = FormatLineTail(tailStart, size - kLineHeadRoom, tail);
    if (stack != nullptr) {
        tailLength += FormatStackLines(*stack, tailStart + tailLength,
                                       size - kLineHeadRoom - tailLength, platform::kTextNewline);
    }

    // The date, the time and the counter are read under the guard, so that the lines of the
    // file follow one another in time and in count.
    LogGuardScope guard;
    if (!guard.held()) return;  // the process is ending: see platform::GuardAcquire
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    const int counter = LoadMessagesCount();
    const char* start = word.notice ? PutNoticeHead(tailStart, date, time, counter)
                                    : PutLineHead(tailStart, date, time, word.kind, counter);
    const std::size_t length = static_cast<std::size_t>(tailStart + tailLength - start);
    if (!platform::LogFileAppend(logPath, start, length)) {
        unsigned long error = platform::LastError();
        guard.release();
        ReportLogFailure(kLogAppendReport, logPath, error);
    }
}

}  // namespace

void WriteLogLine(const char* path, int line, const char* text, int kind,
                  const platform::CallStack* stack) {
    AppendLine(path, line, text, {false, kind}, stack);
}

void WriteNoticeLine(const char* path, int line, const char* text) {
    AppendLine(path, line, text, {true, 0}, nullptr);
}

}  // namespace qd
