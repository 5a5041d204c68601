// The loader hook of QDDebugApi.dll: the library's state is set up when a process loads the DLL
// and torn down when it unloads it, the crash capture's handlers first. Thread notifications are
// of no interest.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/crash_capture.h"

// reserved is null when FreeLibrary unloads the DLL, and not null when the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        qd::platform::OnLibraryLoad();
    } else if (reason == DLL_PROCESS_DETACH) {
        qd::platform::win32::StopCrashCaptureAtUnload(reserved != nullptr);
        qd::platform::OnLibraryUnload();
    }
    return TRUE;
}
