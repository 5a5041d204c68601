// The log file QDDIAGNOSTIC.TXT. Every operation opens and closes the file under the
// cross-process log guard, and every line is built whole and leaves in one write, so lines of
// several processes never interleave and a line is on disk when the call returns. The file is
// the platform's text file: every LF of a line, the callers' texts included, is stored as the
// platform's newline, as a text-mode stream would store it.
#include "output/log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/state.h"
#include "output/dialog.h"
#include "platform/platform.h"

namespace qd {

namespace {

constexpr std::size_t kStackLineSize = 2048;
constexpr int kStartFailureLine = 742;
constexpr int kAppendFailureLine = 1258;
const char kOpenFailure[] = "Can't open log file %s, because of error: %x";

std::size_t Terminated(char* buf, std::size_t size, int written) {
    if (written < 0) {
        buf[0] = '\0';
        return 0;
    }
    std::size_t n = static_cast<std::size_t>(written);
    return n < size ? n : size - 1;
}

// Reports an open failure; the caller has released the log guard, since the report takes
// stateLock and another thread may hold stateLock while it waits for the guard.
void ReportOpenFailure(int siteLine, const char* path, unsigned long error) {
    char message[sizeof kOpenFailure + kPathSize + 16];
    if (std::snprintf(message, sizeof message, kOpenFailure, path, static_cast<unsigned>(error)) <
        0) {
        message[0] = '\0';
    }
    ShowAssertDialog(kOwnSourceName, siteLine, message, KIND_CRITICAL);
}

// A message line built in two steps, so that other writers wait as little as possible while the
// date, time and counter are still those of the moment the guard is held: the fields from the
// path on are built first, behind room for the longest head; once the guard is held the head
// goes in front of them and the line leaves in one write. Lines that fit the stack buffer cost
// no allocation; longer ones are built on the heap so that they still leave in one write, and
// are cut to the stack buffer only without memory.
class MessageLine {
public:
    MessageLine(const char* path, int line, const char* text, const char* newline) {
        const std::size_t need =
            kLogLineHeadRoom + LogLineTailLength(path, text, line, newline) + 1;
        std::size_t size = sizeof stackLine_;
        if (need > size) {
            big_.reset(new (std::nothrow) char[need]);
            if (big_ != nullptr) {
                buf_ = big_.get();
                size = need;
            }
        }
        tailLength_ = FormatLogLineTail(buf_ + kLogLineHeadRoom, size - kLogLineHeadRoom, path,
                                        line, text, newline);
    }
    // Reads the local date and time and puts them, the kind word and the counter in front.
    void PutHead(int kind, int counter) {
        char date[9];
        char time[9];
        platform::LocalDateTime(date, time);
        char head[kLogLineHeadRoom + 1];
        const std::size_t n = FormatLogLineHead(head, sizeof head, date, time, kind, counter);
        start_ = buf_ + kLogLineHeadRoom - n;
        std::memcpy(start_, head, n);
        length_ = n + tailLength_;
    }
    const char* Data() const { return start_; }
    std::size_t Length() const { return length_; }

private:
    char stackLine_[kStackLineSize];
    std::unique_ptr<char[]> big_;
    char* buf_ = stackLine_;
    std::size_t tailLength_ = 0;
    char* start_ = stackLine_ + kLogLineHeadRoom;
    std::size_t length_ = 0;
};

}  // namespace

bool StartLogFile() {
    DiagnosticState& s = State();
    LogGuardScope guard;
    platform::FileHandle file = platform::FileOpenForLog(s.logFilePath, true);
    if (file == platform::kNoFile) {
        unsigned long error = platform::LastError();
        guard.release();
        ReportOpenFailure(kStartFailureLine, s.logFilePath, error);
        return false;
    }
    char date[9];
    char time[9];
    platform::LocalDateTime(date, time);
    char header[128];
    int n = std::snprintf(header, sizeof header, "%s%s%s   %s%s%s", kLogHeaderTitle,
                          platform::kTextNewline, date, time, platform::kTextNewline,
                          platform::kTextNewline);
    platform::FileWrite(file, header, Terminated(header, sizeof header, n));
    platform::FileClose(file);
    return true;
}

}  // namespace qd

using qd::State;

extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line,
                                                        const char* text, int kind) {
    qd::DiagnosticState& s = State();
    qd::MessageLine message(path, line, text, qd::platform::kTextNewline);
    qd::LogGuardScope guard;
    qd::platform::FileHandle file = qd::platform::FileOpenForLog(s.logFilePath, false);
    if (file == qd::platform::kNoFile) {
        unsigned long error = qd::platform::LastError();
        guard.release();
        qd::ReportOpenFailure(qd::kAppendFailureLine, s.logFilePath, error);
        return;
    }
    // Read only now, so that the lines of contending writers are in the order of their times
    // and the counter is the one of the moment the line is written.
    message.PutHead(kind, qd::LoadMessagesCount());
    qd::platform::FileWrite(file, message.Data(), message.Length());
    qd::platform::FileClose(file);
}
