// The backend half of the services whose arguments platform.cpp checks. platform.cpp defines
// those services of platform.h once for both systems: it refuses what no backend can use
// (null or empty names, a module name with a path, null buffers, size 0, a null guard) with
// the outcome platform.h promises, then calls the function of the same name here, which
// win32/ or posix/ defines in the file of its section. Services without arguments to check
// (LastError, LocalDateTime, the locks, the VARIANT helpers, CallHost and the rest) are defined
// by the backends directly.
//
// Internal to src/platform: the core includes platform.h only.
#ifndef QD_PLATFORM_BACKEND_H
#define QD_PLATFORM_BACKEND_H

#include "platform/platform.h"

namespace qd {
namespace platform {
namespace backend {

// ---- Process ---------------------------------------------------------------------------------
// buf is not null and size is at least 1.
std::size_t ExecutablePath(char* buf, std::size_t size);
// text is not null.
void DebugOutput(const char* text);
// Sets the calling thread's last error to "invalid argument" (EINVAL, ERROR_INVALID_PARAMETER),
// for a call that platform.cpp refused.
void SetInvalidArgumentError();
// name is not empty and holds no '='; buf is not null and size is at least 1.
std::size_t EnvironmentValue(const char* name, char* buf, std::size_t size);
// text is not null or empty.
void WriteStandardError(const char* text);

// ---- Modules ---------------------------------------------------------------------------------
// baseName is a non-empty name without '/' or '\\'.
ModuleHandle FindLoadedModule(const char* baseName);
// module is not null, name is not null or empty.
void* FindSymbol(ModuleHandle module, const char* name);

// ---- Profile (INI) files ---------------------------------------------------------------------
// Every text is not null and file is not empty. buf is not null and size is at least 2.
std::size_t ProfileGetSection(const char* section, char* buf, std::size_t size, const char* file);
// section is a name that reads back as itself: no line break, no ']'.
bool ProfileWriteSection(const char* section, const char* text, const char* file);
int ProfileGetInt(const char* section, const char* key, int def, const char* file);
// buf is not null and size is at least 1.
std::size_t ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                             std::size_t size, const char* file);
// section as for ProfileWriteSection; key has no line break or '=' and does not start, after
// blanks, with ';' or '['; value has no line break.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file);
// file is not null or empty; lock is not null.
ProfileLockHandle ProfileLock(const char* file);
void ProfileUnlock(ProfileLockHandle lock);

// ---- Just-in-time debugger -------------------------------------------------------------------
// Every text is not null; buf is not null and size is at least 1.
std::size_t SystemProfileGetString(const char* section, const char* key, const char* def, char* buf,
                                   std::size_t size);

// ---- Log guard -------------------------------------------------------------------------------
// name is a non-empty name without '/'.
GuardHandle GuardOpen(const char* name);
// guard is not null in all four; logPath is never null, but may be empty (no log yet).
void GuardClose(GuardHandle guard);
bool GuardAcquire(GuardHandle guard, const char* logPath);
bool GuardHeld(GuardHandle guard);
void GuardRelease(GuardHandle guard);
bool GuardHeldBy(GuardHandle guard, std::uint64_t thread);
bool GuardAcquireBounded(GuardHandle guard, const char* logPath);

// ---- Files for the log -----------------------------------------------------------------------
// path is not null or empty; text is not null when size is not 0.
bool LogFileStart(const char* path, const char* text, std::size_t size);
bool LogFileAppend(const char* path, const char* text, std::size_t size, std::int64_t second);
// keep is 1 to kMaxKeptLogs, and every kept log's path fits in kKeptLogPathSize.
bool LogFileStartKeeping(const char* path, unsigned keep, const char* text, std::size_t size);
bool LogFileAppendNow(const char* path, const char* text, std::size_t size);
bool LogFileStartAppending(const char* path, const char* text, std::size_t size);
// path is not null or empty.
std::uint64_t LogFileSize(const char* path);

// ---- Windows of the calling thread -----------------------------------------------------------
// window is not null in both.
bool WindowIsEnabled(WindowHandle window);
void WindowEnable(WindowHandle window, bool enable);

}  // namespace backend
}  // namespace platform
}  // namespace qd

#endif
