# The Win32 backend on the real Windows APIs. One file per section of platform/platform.h and
# interactive.h, named as in posix/. One line per file.
set(QD_BACKEND_SOURCES
  platform/win32/process.cpp
  platform/win32/modules.cpp
  platform/win32/profile_file.cpp
  platform/win32/jit_debugger.cpp
  platform/win32/locks.cpp
  platform/win32/log_guard.cpp
  platform/win32/log_files.cpp
  platform/win32/window.cpp
  platform/win32/unattended.cpp
  platform/win32/variant.cpp
  platform/win32/host_call.cpp
  platform/win32/real_interactive.cpp
  platform/win32/box_fit.cpp
  platform/win32/trace_text.cpp
  platform/win32/call_stack.cpp
  platform/win32/crash_capture.cpp
  platform/win32/crash_dump.cpp
)
set(QD_BACKEND_LIBRARIES oleaut32 user32 advapi32)
