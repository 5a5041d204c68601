// Profile (INI) files on Win32, on the system's own profile functions.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {
DWORD ToDword(std::size_t size) { return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size); }
}  // namespace

std::size_t backend::ProfileGetSection(const char* section, char* buf, std::size_t size,
                                       const char* file) {
    return GetPrivateProfileSectionA(section, buf, ToDword(size), file);
}

// WritePrivateProfileSectionA takes a list of strings ended by an empty one, writes each as a
// line with its own CR LF, and drops every entry without '=', so comment lines passed one by one
// would be lost. The whole text is passed as a single entry instead, which the system writes as
// it is, comments and blank lines included; its last CR LF is left to the system, so the file
// holds the text exactly once terminated. The list still needs its second terminating NUL.
bool backend::ProfileWriteSection(const char* section, const char* text, const char* file) {
    std::size_t length = std::strlen(text);
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') {
        length -= 2;
    }
    std::unique_ptr<char[]> list(new (std::nothrow) char[length + 2]);
    if (!list) {
        return false;
    }
    std::memcpy(list.get(), text, length);
    list[length] = '\0';
    list[length + 1] = '\0';
    return WritePrivateProfileSectionA(section, list.get(), file) != FALSE;
}

int backend::ProfileGetInt(const char* section, const char* key, int def, const char* file) {
    // The system returns the value as unsigned; "-1" comes back as 0xFFFFFFFF.
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

std::size_t backend::ProfileGetString(const char* section, const char* key, const char* def,
                                      char* buf, std::size_t size, const char* file) {
    return GetPrivateProfileStringA(section, key, def, buf, ToDword(size), file);
}

bool backend::ProfileWriteString(const char* section, const char* key, const char* value,
                                 const char* file) {
    return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

// The system's profile functions serialise their own calls; there is no lock of ours to hold,
// so the handle only says that the caller may go on.
ProfileLockHandle backend::ProfileLock(const char* /*file*/) {
    static char noLock;
    return &noLock;
}

void backend::ProfileUnlock(ProfileLockHandle /*lock*/) {}

}  // namespace platform
}  // namespace qd
