// The log file QDDIAGNOSTIC.TXT. Every line is built whole and leaves in one write under the
// cross-process log guard, so lines of several processes never interleave and a line is in the
// file when the call returns; the platform decides whether the file is opened for the line or
// kept open between lines. The file is the platform's text file: every LF of a line, the
// callers' texts included, is stored as the platform's newline (log_line.cpp).
#include "output/log.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/state/scopes.h"
#include "formats/log_line.h"
#include "formats/stack_text.h"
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
bool PutStart(const char* path, unsigned keep, bool append, const char* text, std::size_t size) {
    if (append && platform::LogFileSize(path) <= kAppendedLogLimit)
        return platform::LogFileStartAppending(path, text, size);
    return platform::LogFileStartKeeping(path, keep, text, size);
}

}  // namespace

bool StartLogFile(unsigned keep, bool append) {
    DiagnosticState& s = State();
    LogGuardScope guard;
    if (!guard.held()) return false;
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char start[kStartTextSize];
    std::size_t length = FormatLogHeader(start, sizeof start, date, time, platform::kTextNewline);
    if (append) length += FormatRunLine(start + length, sizeof start - length, date, time);
    if (!PutStart(s.logFilePath, keep, append, start, length)) {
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

namespace {

// The crash line's storage, used once: the head's room, the message line with a path and a
// text whose every LF may become two bytes, and every frame line.
constexpr std::size_t kCrashLineSize = kLineHeadRoom + 2 * (kPathSize + kCrashTextSize) + 64 +
                                       platform::kMaxStackFrames * kFrameLineMax + 1;
char g_crashLine[kCrashLineSize];

}  // namespace

void WriteCrashLine(const char* program, const char* text, const platform::CallStack& stack,
                    bool exactPlace, int counter, std::uint64_t crashThread) {
    const char* const logPath = LogPath();
    char* const tailStart = g_crashLine + kLineHeadRoom;
    const std::size_t room = sizeof g_crashLine - kLineHeadRoom;
    std::size_t tailLength =
        FormatLineTail(tailStart, room, MakeLineTail(program, 0, text, platform::kTextNewline));
    tailLength += FormatCrashStackLines(stack, exactPlace, tailStart + tailLength,
                                        room - tailLength, platform::kTextNewline);
    const platform::GuardHandle guard = State().logSemaphore;
    const bool taken =
        !platform::GuardHeldBy(guard, crashThread) && platform::GuardAcquireBounded(guard, logPath);
    char date[9];
    char time[9];
    platform::CrashDateTime(date, time);
    const char* start = PutCrashHead(tailStart, date, time, counter);
    const std::size_t length = static_cast<std::size_t>(tailStart + tailLength - start);
    if (logPath[0] != '\0') platform::LogFileAppendNow(logPath, start, length);
    if (taken) platform::GuardRelease(guard);
    platform::CrashTell(start, length);
}

void WriteNoticeLine(const char* path, int line, const char* text) {
    AppendLine(path, line, text, {true, 0}, nullptr);
}

}  // namespace qd
