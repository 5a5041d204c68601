// Process services on Win32: the executable's path, the last error code, the debugger's output
// and the local date and time.
#include <windows.h>

#include <cstdio>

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

void LocalDateTime(char date[9], char time[9]) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::snprintf(date, 9, "%02u/%02u/%02u", static_cast<unsigned>(now.wMonth),
                  static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wYear % 100));
    std::snprintf(time, 9, "%02u:%02u:%02u", static_cast<unsigned>(now.wHour),
                  static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
}

}  // namespace platform
}  // namespace qd
