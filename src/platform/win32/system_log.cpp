// The system log on Win32: the Application log, one event per record under the event source
// "QDDebugApi", registered once and kept until the library is unloaded. The event's one string
// is the record's text (formats/event_text.h), so it reads whole without a message file of
// ours; its type follows the severity (a critical error or a crash an error, an assertion a
// warning, a trace or the notice information), and its event ID is the severity, so that a
// forwarding subscription may select by it. A record the log does not take is counted
// (platform/system_log_losses.h).
#include <windows.h>

#include <atomic>

#include "formats/decimal.h"
#include "formats/event_text.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/system_log_losses.h"
#include "platform/unattended.h"

namespace qd {
namespace platform {

namespace {

const char kEventSource[] = "QDDebugApi";
const char kApplicationLog[] = "the Application log";

std::atomic<HANDLE> g_source{nullptr};

WORD EventType(int severity) {
    if (severity <= kSeverityCritical) return EVENTLOG_ERROR_TYPE;
    if (severity < kSeverityNotice) return EVENTLOG_WARNING_TYPE;
    return EVENTLOG_INFORMATION_TYPE;
}

// "error N" of the system's last error.
void Reason(DWORD error, char (&text)[32]) {
    const char prefix[] = "error ";
    for (std::size_t i = 0; i < sizeof prefix; ++i) text[i] = prefix[i];
    const std::size_t n = FormatUnsignedDecimal(text + sizeof prefix - 1, error);
    text[sizeof prefix - 1 + n] = '\0';
}

}  // namespace

// Registered once: the handle stays valid for every thread until the library is unloaded.
void SystemLogOpen() {
    if (g_source.load(std::memory_order_acquire) != nullptr) return;
    HANDLE source = RegisterEventSourceA(nullptr, kEventSource);
    if (source == nullptr) return;
    HANDLE none = nullptr;
    if (!g_source.compare_exchange_strong(none, source)) DeregisterEventSource(source);
}

void backend::SystemLogSend(const SystemLogRecord& record) {
    HANDLE source = g_source.load(std::memory_order_acquire);
    if (source == nullptr) return;
    const unsigned long carried = TakeLostRecords();
    char text[kEventTextMax];
    FormatEventText(text, sizeof text, record, carried);
    const char* strings[1] = {text};
    if (ReportEventA(source, EventType(record.severity), 0, static_cast<DWORD>(record.severity),
                     nullptr, 1, 0, strings, nullptr))
        return;
    char reason[32];
    Reason(GetLastError(), reason);
    CountLostRecords(carried, kApplicationLog, reason);
}

// Windows ends the process's other threads before it unloads the library: no record is being
// reported now.
void SystemLogClose() {
    HANDLE source = g_source.exchange(nullptr, std::memory_order_acq_rel);
    if (source != nullptr) DeregisterEventSource(source);
}

// Where a box nobody is asked is told: standard error and the debugger output.
void backend::TellSystemLogLoss(const char* note, std::size_t size) {
    backend::TellUnasked(note, size);
}

}  // namespace platform
}  // namespace qd
