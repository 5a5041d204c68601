// The loader hook of QDDebugApi.dll: the library's state is set up when a process loads the DLL
// and torn down when it unloads it. Thread notifications are of no interest.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        qd::platform::OnLibraryLoad();
    } else if (reason == DLL_PROCESS_DETACH) {
        qd::platform::OnLibraryUnload();
    }
    return TRUE;
}
