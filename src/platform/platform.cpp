// The argument checks of the platform services, made once for both backends. Every service of
// platform.h that takes a name, a buffer or a handle is defined here: what no backend could use
// gets the outcome platform.h promises (nothing, 0, false, null or the default), and everything
// else goes to the backend function of the same name (platform/backend.h).
#include "platform/platform.h"

#include <cstring>
#include <string_view>

#include "formats/cut_text.h"
#include "formats/profile_syntax.h"
#include "platform/backend.h"

namespace qd {
namespace platform {

namespace {

bool IsEmpty(const char* s) { return s == nullptr || s[0] == '\0'; }

bool HasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// A section name that reads back as itself: a line break or a ']' would end the header early.
bool IsWritableSection(const char* s) {
    return s != nullptr && !HasLineBreak(s) && std::strchr(s, ']') == nullptr;
}

// A key name that reads back as this key: not empty, no '=' inside it, and not a line that
// would read as a comment or a section header (formats/profile_syntax.h).
bool IsWritableKey(const char* s) {
    if (s == nullptr || HasLineBreak(s) || std::strchr(s, '=') != nullptr) return false;
    const std::string_view name = TrimProfileBlanks(s);
    return !name.empty() && name.front() != ';' && name.front() != '[';
}

// An entry list without entries, as much of "\0\0" as fits in buf (size at least 1).
std::size_t EmptyEntryList(char* buf, std::size_t size) {
    buf[0] = '\0';
    if (size >= 2) buf[1] = '\0';
    return 0;
}

// As many kept logs as asked, up to the bound, and only those whose paths fit: the names grow
// with the number, so the first that does not fit ends them.
unsigned KeepableCount(const char* logPath, unsigned keep) {
    if (keep > kMaxKeptLogs) keep = kMaxKeptLogs;
    char kept[kKeptLogPathSize];
    while (keep > 0 && KeptLogPath(logPath, keep, kept, sizeof kept) == 0) --keep;
    return keep;
}

}  // namespace

// ---- Process ---------------------------------------------------------------------------------

std::size_t ExecutablePath(char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    return backend::ExecutablePath(buf, size);
}

// A null text is the empty one: a debugger still sees that the call was made.
void DebugOutput(const char* text) { backend::DebugOutput(text != nullptr ? text : ""); }

// A name with '=' could name no variable: the system would read part of it as a value.
std::size_t EnvironmentValue(const char* name, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return kNoEnvironmentValue;
    buf[0] = '\0';
    if (IsEmpty(name) || std::strchr(name, '=') != nullptr) return kNoEnvironmentValue;
    return backend::EnvironmentValue(name, buf, size);
}

void WriteStandardError(const char* text) {
    if (!IsEmpty(text)) backend::WriteStandardError(text);
}

// ---- Modules ---------------------------------------------------------------------------------

ModuleHandle FindLoadedModule(const char* baseName) {
    // A base name, never a path: a separator could reach a module other than the host's.
    if (IsEmpty(baseName) || std::strpbrk(baseName, "/\\") != nullptr) return nullptr;
    return backend::FindLoadedModule(baseName);
}

void* FindSymbol(ModuleHandle module, const char* name) {
    if (module == nullptr || IsEmpty(name)) return nullptr;
    return backend::FindSymbol(module, name);
}

// ---- Profile (INI) files ---------------------------------------------------------------------
// A missing or empty file name reads as a missing file and is never written: the system's
// profile functions would take the system's own profile for it.

std::size_t ProfileGetSection(const char* section, char* buf, std::size_t size, const char* file) {
    if (buf == nullptr || size == 0) return 0;
    if (size < 2 || section == nullptr || IsEmpty(file)) return EmptyEntryList(buf, size);
    return backend::ProfileGetSection(section, buf, size, file);
}

bool ProfileWriteSection(const char* section, const char* text, const char* file) {
    if (!IsWritableSection(section) || text == nullptr || IsEmpty(file)) return false;
    return backend::ProfileWriteSection(section, text, file);
}

int ProfileGetInt(const char* section, const char* key, int def, const char* file) {
    if (section == nullptr || key == nullptr || IsEmpty(file)) return def;
    return backend::ProfileGetInt(section, key, def, file);
}

std::size_t ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                             std::size_t size, const char* file) {
    if (buf == nullptr || size == 0) return 0;
    const char* fallback = def != nullptr ? def : "";
    if (section == nullptr || key == nullptr || IsEmpty(file)) return CopyCut(fallback, buf, size);
    return backend::ProfileGetString(section, key, fallback, buf, size, file);
}

// A null key or value would delete the key or the whole section with the system's function;
// this call only ever sets one key, so both are refused, as is a value that would add lines.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
    if (!IsWritableSection(section) || !IsWritableKey(key) || value == nullptr ||
        HasLineBreak(value) || IsEmpty(file))
        return false;
    return backend::ProfileWriteString(section, key, value, file);
}

ProfileLockHandle ProfileLock(const char* file) {
    if (IsEmpty(file)) return nullptr;
    return backend::ProfileLock(file);
}

void ProfileUnlock(ProfileLockHandle lock) {
    if (lock != nullptr) backend::ProfileUnlock(lock);
}

// ---- Just-in-time debugger -------------------------------------------------------------------

std::size_t SystemProfileGetString(const char* section, const char* key, const char* def, char* buf,
                                   std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const char* fallback = def != nullptr ? def : "";
    if (section == nullptr || key == nullptr) return CopyCut(fallback, buf, size);
    return backend::SystemProfileGetString(section, key, fallback, buf, size);
}

// ---- Log guard -------------------------------------------------------------------------------

GuardHandle GuardOpen(const char* name) {
    // Without a name the object would be private to the process, no guard between processes.
    if (IsEmpty(name) || std::strchr(name, '/') != nullptr) return nullptr;
    return backend::GuardOpen(name);
}

void GuardClose(GuardHandle guard) {
    if (guard != nullptr) backend::GuardClose(guard);
}

bool GuardAcquire(GuardHandle guard, const char* logPath) {
    return guard == nullptr || backend::GuardAcquire(guard, logPath != nullptr ? logPath : "");
}

bool GuardHeld(GuardHandle guard) { return guard != nullptr && backend::GuardHeld(guard); }

void GuardRelease(GuardHandle guard) {
    if (guard != nullptr) backend::GuardRelease(guard);
}

bool GuardHeldBy(GuardHandle guard, std::uint64_t thread) {
    return guard != nullptr && backend::GuardHeldBy(guard, thread);
}

// A null guard is nothing to hold, and so nothing to release.
bool GuardAcquireBounded(GuardHandle guard, const char* logPath) {
    return guard != nullptr &&
           backend::GuardAcquireBounded(guard, logPath != nullptr ? logPath : "");
}

// ---- Files for the log -----------------------------------------------------------------------

bool LogFileStart(const char* path, const char* text, std::size_t size) {
    if (IsEmpty(path)) {
        backend::SetInvalidArgumentError();
        return false;
    }
    return backend::LogFileStart(path, text, text != nullptr ? size : 0);
}

bool LogFileStartKeeping(const char* path, unsigned keep, const char* text, std::size_t size) {
    if (IsEmpty(path)) {
        backend::SetInvalidArgumentError();
        return false;
    }
    const std::size_t length = text != nullptr ? size : 0;
    keep = KeepableCount(path, keep);
    if (keep == 0) return backend::LogFileStart(path, text, length);
    return backend::LogFileStartKeeping(path, keep, text, length);
}

bool LogFileStartAppending(const char* path, const char* text, std::size_t size) {
    if (IsEmpty(path)) {
        backend::SetInvalidArgumentError();
        return false;
    }
    return backend::LogFileStartAppending(path, text, text != nullptr ? size : 0);
}

std::uint64_t LogFileSize(const char* path) {
    return IsEmpty(path) ? 0 : backend::LogFileSize(path);
}

bool LogFileAppend(const char* path, const char* text, std::size_t size, std::int64_t second) {
    if (IsEmpty(path)) {
        backend::SetInvalidArgumentError();
        return false;
    }
    return backend::LogFileAppend(path, text, text != nullptr ? size : 0, second);
}

bool LogFileAppendNow(const char* path, const char* text, std::size_t size) {
    if (IsEmpty(path)) {
        backend::SetInvalidArgumentError();
        return false;
    }
    return backend::LogFileAppendNow(path, text, text != nullptr ? size : 0);
}

// ---- Windows of the calling thread -----------------------------------------------------------

bool WindowIsEnabled(WindowHandle window) {
    return window != nullptr && backend::WindowIsEnabled(window);
}

void WindowEnable(WindowHandle window, bool enable) {
    if (window != nullptr) backend::WindowEnable(window, enable);
}

}  // namespace platform
}  // namespace qd
