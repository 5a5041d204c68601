// The terminate handler: an uncaught exception's type and what() recorded as the process's
// crash, then the previous handler. The exception is still the thread's current one in a
// terminate handler, so a rethrow inside it reaches what() as the runtime's own verbose handler
// does. Unlike a signal handler, this runs on the thread's own stack and in a heap that an
// exception left whole: the type's name is demangled by the runtime, which may allocate (and
// without memory the raw name is written).
#include "platform/posix/crash/uncaught.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "platform/posix/crash/recorder.h"
#include "platform/posix/locks/fork_safe_mutex.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

std::terminate_handler g_previous = nullptr;
bool g_installed = false;  // ours is in the runtime's chain
CrashReport g_report;

// The current exception's what(), when it has one; null for an exception of another kind.
const char* WhatOfCurrent() {
    try {
        throw;
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

void RecordUncaught(const std::type_info& type) {
    int status = -1;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const char* name = status == 0 && demangled != nullptr ? demangled : type.name();
    FormatUncaughtText(g_report.text, sizeof g_report.text, name, WhatOfCurrent());
    std::free(demangled);
    CaptureStack(&g_report.stack);
    g_report.exactPlace = false;
    g_report.thread = CallerId();
    DeliverRecord(g_report);
}

void OnTerminate() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    // Without an exception (std::terminate called for itself) the abort() that follows is the
    // crash: its signal is recorded.
    if (type != nullptr && BeginRecord() == RecordTurn::kYours) {
        RecordUncaught(*type);
        EndRecord();
    }
    if (g_previous != nullptr) g_previous();
    std::abort();
}

}  // namespace

void InstallTerminateHandler() {
    if (g_installed) return;
    g_previous = std::set_terminate(&OnTerminate);
    g_installed = true;
}

void RemoveTerminateHandler() {
    if (!g_installed || std::get_terminate() != &OnTerminate) return;
    std::set_terminate(g_previous);
    g_installed = false;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
