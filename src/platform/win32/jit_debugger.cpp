// The just-in-time debugger on Win32: the system profile's values and the AeDebug key in the
// registry.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {
DWORD ToDword(std::size_t size) { return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size); }

const char kAeDebugKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
}  // namespace

std::size_t backend::SystemProfileGetString(const char* section, const char* key, const char* def,
                                            char* buf, std::size_t size) {
    return GetProfileStringA(section, key, def, buf, ToDword(size));
}

bool JitDebuggerRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool DebuggerAttachedSinceStart() { return false; }

}  // namespace platform
}  // namespace qd
