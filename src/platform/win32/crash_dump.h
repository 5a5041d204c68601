// The minidump of a crash on Win32, a private helper of crash_capture.cpp: DbgHelp's
// MiniDumpWriteDump, loaded from the system folder by full path (never a dbghelp.dll planted
// beside the program) when the capture starts with a minidump, so that the crash loads nothing.
#ifndef QD_PLATFORM_WIN32_CRASH_DUMP_H
#define QD_PLATFORM_WIN32_CRASH_DUMP_H

#include <windows.h>

namespace qd {
namespace platform {
namespace win32 {

// Loads DbgHelp and finds MiniDumpWriteDump; false when either is missing. Again does nothing.
bool ReadyMinidump();

// Writes a minidump of this process to path, replacing what is there: its threads and their
// stacks, its modules, and the exception of thread (exception may be null). Called by the
// watcher thread, never by the thread that crashed. False with the system's error in *error.
bool WriteMinidump(const char* path, DWORD thread, EXCEPTION_POINTERS* exception, DWORD* error);

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
