// The system log as an output (system_log.h).
#include "output/system_log.h"

#include <cstring>

#include "core/state/state.h"
#include "formats/log_line.h"
#include "platform/platform.h"

namespace qd {

namespace {

int SeverityOf(const Message& m) {
    if (m.crash) return kSeverityCritical;
    if (m.notice) return kSeverityNotice;
    switch (m.kind) {
        case KIND_CRITICAL: return kSeverityCritical;
        case KIND_TRACE: return kSeverityInfo;
        default: return kSeverityError;
    }
}

// The program's name, its executable's file name: from the process itself, never from what its
// caller may choose (argv[0], the environment), also in a set-user-ID program. "" until the
// paths are stored, for good, by the first initialisation.
const char* ProgramName() {
    if (!__atomic_load_n(&State().pathsStored, __ATOMIC_ACQUIRE)) return "";
    const char* path = State().modulePath;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

// Opened before the flag is set: a record is sent only once the system log was looked for.
void StartSystemLog(bool on) {
    if (on) platform::SystemLogOpen();
    StoreSystemLogSetting(on);
}

void SendToSystemLog(const Message& m) {
    if (!LoadSystemLogSetting() || m.bytes == nullptr) return;
    MessageBytes& bytes = *m.bytes;
    SystemLogRecord r{};
    r.severity = SeverityOf(m);
    r.kindWord = m.crash ? kCrashWord : m.notice ? kNoticeWord : KindWord(m.kind);
    r.program = ProgramName();
    r.path = m.path != nullptr ? m.path : "(null)";
    r.line = m.line;
    r.text = m.text != nullptr ? m.text : "";
    r.textLength = std::strlen(r.text);
    r.counter = m.counter;
    r.logPath = LogPath();
    // The frame lines follow the message's line in the record's bytes.
    r.frames = bytes.line() + bytes.tailLength();
    r.framesLength = bytes.lineLength() - bytes.tailLength();
    platform::SystemLogSend(r);
}

}  // namespace qd
