// The crash's minidump: DbgHelp from the system folder, a file beside the log replaced whole,
// and MiniDumpWriteDump from the watcher thread with the crashed thread's exception.
#include "platform/win32/crash_dump.h"

// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <cstdio>

namespace qd {
namespace platform {
namespace win32 {

namespace {

decltype(&MiniDumpWriteDump) g_writeDump = nullptr;

}  // namespace

bool ReadyMinidump() {
    if (g_writeDump != nullptr) return true;
    char dll[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(dll, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::snprintf(dll + n, sizeof dll - n, "\\dbghelp.dll");
    HMODULE lib = LoadLibraryExA(dll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib == nullptr) return false;
    g_writeDump = reinterpret_cast<decltype(&MiniDumpWriteDump)>(
        reinterpret_cast<void*>(GetProcAddress(lib, "MiniDumpWriteDump")));
    return g_writeDump != nullptr;
}

bool WriteMinidump(const char* path, DWORD thread, EXCEPTION_POINTERS* exception, DWORD* error) {
    *error = ERROR_PROC_NOT_FOUND;
    if (g_writeDump == nullptr || path == nullptr || path[0] == '\0') return false;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = thread;
    info.ExceptionPointers = exception;
    info.ClientPointers = FALSE;
    const BOOL written =
        g_writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                    exception != nullptr ? &info : nullptr, nullptr, nullptr);
    *error = written ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!written) DeleteFileA(path);
    return written != FALSE;
}

}  // namespace win32
}  // namespace platform
}  // namespace qd
