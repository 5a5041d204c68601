# The POSIX backend: our own implementation of every platform service. One file per section of
# platform/platform.h and interactive.h, named as in win32/, then the private helpers of this
# backend, each with its own header in namespace posix. One line per file.
set(QD_BACKEND_SOURCES
  platform/posix/process.cpp
  platform/posix/modules.cpp
  platform/posix/profile_file.cpp
  platform/posix/jit_debugger.cpp
  platform/posix/locks.cpp
  platform/posix/log_guard.cpp
  platform/posix/log_files.cpp
  platform/posix/window.cpp
  platform/posix/unattended.cpp
  platform/posix/variant.cpp
  platform/posix/host_call.cpp
  platform/posix/real_interactive.cpp
  platform/posix/trace_text.cpp

  platform/posix/profile_store.cpp
  platform/posix/temporary_file.cpp
  platform/posix/profile_lock.cpp
  platform/posix/cross_lock.cpp
  platform/posix/lock_object.cpp
  platform/posix/file_lock.cpp
  platform/posix/fork_registry.cpp
  platform/posix/fork_safe_mutex.cpp
  platform/posix/tracer.cpp
  platform/posix/message_box.cpp
  platform/posix/box_text.cpp
  platform/posix/dialog_program.cpp
  platform/posix/syscalls.cpp
  platform/posix/log_writer.cpp
  platform/posix/held_log.cpp
  platform/posix/log_keep.cpp
  platform/posix/shared_folder.cpp
)
find_package(Threads REQUIRED)
set(QD_BACKEND_LIBRARIES Threads::Threads ${CMAKE_DL_LIBS})
if(NOT APPLE)
  list(APPEND QD_BACKEND_LIBRARIES rt)
endif()
