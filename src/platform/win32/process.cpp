// Process services on Win32: the executable's path, the last error code, the debugger's output,
// the local date and time, the process's id, its environment and its standard error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

std::size_t backend::ExecutablePath(char* buf, std::size_t size) {
    const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameA(nullptr, buf, capacity);
    // A path that fills the whole buffer was cut; older systems report that only through the
    // length, newer ones also through ERROR_INSUFFICIENT_BUFFER.
    if (length == 0 || length >= capacity || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buf[0] = '\0';
        return 0;
    }
    return length;
}

unsigned long LastError() { return GetLastError(); }

void backend::SetInvalidArgumentError() { SetLastError(ERROR_INVALID_PARAMETER); }

void backend::DebugOutput(const char* text) { OutputDebugStringA(text); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

// The process's own environment block, which SetEnvironmentVariable and the runtime's _putenv
// both change. A value that does not fit is measured, not read, as the call itself does.
std::size_t backend::EnvironmentValue(const char* name, char* buf, std::size_t size) {
    const DWORD error = GetLastError();
    const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, buf, capacity);
    const bool unset = n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    SetLastError(error);
    if (n == 0 || n >= capacity) buf[0] = '\0';
    if (unset) return kNoEnvironmentValue;
    return n >= capacity ? n - 1 : n;  // too long: n counts the terminator too
}

void backend::WriteStandardError(const char* text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;  // a service has none
    const DWORD error = GetLastError();
    DWORD written = 0;
    WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    SetLastError(error);
}

// One reading of the system clock gives the fields, in local time as GetLocalTime gives them
// (the time zone's current bias), and the second since the epoch they name.
std::int64_t LocalDateTime(char date[9], char time[9]) {
    constexpr std::int64_t kTicksPerSecond = 10000000;     // FILETIME counts 100 ns
    constexpr std::int64_t kEpochSince1601 = 11644473600;  // seconds from 1601 to 1970
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    FILETIME local;
    SYSTEMTIME now;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &now)) {
        GetLocalTime(&now);
    }
    std::snprintf(date, 9, "%02u/%02u/%02u", static_cast<unsigned>(now.wMonth),
                  static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wYear % 100));
    std::snprintf(time, 9, "%02u:%02u:%02u", static_cast<unsigned>(now.wHour),
                  static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
    const std::int64_t ticks = (static_cast<std::int64_t>(utc.dwHighDateTime) << 32) |
                               static_cast<std::int64_t>(utc.dwLowDateTime);
    return ticks / kTicksPerSecond - kEpochSince1601;
}

// The crash's record is written by a watcher thread of its own, which may take what any thread
// takes: the system's clock has no lock of the crashed thread's.
void CrashDateTime(char date[9], char time[9]) { LocalDateTime(date, time); }

// Standard error (a console, a file, a pipe) and the debugger output. text is terminated.
void CrashTell(const char* text, std::size_t size) {
    if (text == nullptr) return;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, text, size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size), &written,
                  nullptr);
    }
    OutputDebugStringA(text);
}

}  // namespace platform
}  // namespace qd
