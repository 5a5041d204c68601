// The crash capture's part in the DLL's unload (Win32 backend only): loader.cpp calls it before
// the library's own detach.
#ifndef QD_PLATFORM_WIN32_CRASH_CAPTURE_H
#define QD_PLATFORM_WIN32_CRASH_CAPTURE_H

namespace qd {
namespace platform {
namespace win32 {

// Puts the previous filter and abort handler back, and ends the watcher thread. processEnding:
// the process is ending (its other threads are gone already); else FreeLibrary unloads the DLL
// while the process goes on, under the loader's lock, which a thread's end waits for: the
// watcher, idle in its wait, is ended where it stands.
void StopCrashCaptureAtUnload(bool processEnding);

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
