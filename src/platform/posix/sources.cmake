# The POSIX backend: our own implementation of every platform service. One file per section of
# platform/platform.h and interactive.h, named as in win32/, then the private helpers of this
# backend, each with its own header in namespace posix. One line per file.
set(QD_BACKEND_SOURCES
  platform/posix/process.cpp
  platform/posix/host/modules.cpp
  platform/posix/profile/profile_file.cpp
  platform/posix/interactive/jit_debugger.cpp
  platform/posix/locks/locks.cpp
  platform/posix/locks/log_guard.cpp
  platform/posix/log/log_files.cpp
  platform/posix/interactive/window.cpp
  platform/posix/interactive/unattended.cpp
  platform/posix/host/variant.cpp
  platform/posix/host/host_call.cpp
  platform/posix/interactive/real_interactive.cpp
  platform/posix/trace_text.cpp
  platform/posix/stack/call_stack.cpp
  platform/posix/crash/crash_capture.cpp

  platform/posix/profile/profile_store.cpp
  platform/posix/files/temporary_file.cpp
  platform/posix/files/own_descriptor.cpp
  platform/posix/locks/profile_lock.cpp
  platform/posix/locks/cross_lock.cpp
  platform/posix/locks/lock_object.cpp
  platform/posix/locks/file_lock.cpp
  platform/posix/locks/private_folder.cpp
  platform/posix/fork_registry.cpp
  platform/posix/locks/fork_safe_mutex.cpp
  platform/posix/interactive/tracer.cpp
  platform/posix/interactive/message_box.cpp
  platform/posix/interactive/dialog_program.cpp
  platform/posix/syscalls.cpp
  platform/posix/log/log_writer.cpp
  platform/posix/log/held_log.cpp
  platform/posix/log/log_keep.cpp
  platform/posix/files/shared_folder.cpp
  platform/posix/stack/loaded_modules.cpp
  platform/posix/stack/dwarf_symbols.cpp
  platform/posix/stack/own_stack.cpp
  platform/posix/stack/crash_stack.cpp
  platform/posix/crash/alt_stacks.cpp
  platform/posix/crash/recorder.cpp
  platform/posix/crash/uncaught.cpp
)
# libdw's headers give the types of the functions the symbol reader looks up when it loads libdw
# at run time (dwarf_symbols.cpp asks __has_include); the library never links it. Without them
# the frames tell module, offset and the dynamic symbols' names only.
include(CheckIncludeFileCXX)
check_include_file_cxx(elfutils/libdwfl.h QD_HAVE_LIBDW_HEADERS)
if(NOT QD_HAVE_LIBDW_HEADERS)
  message(STATUS "Call stacks: without names from debug information (elfutils/libdwfl.h not found)")
endif()
find_package(Threads REQUIRED)
set(QD_BACKEND_LIBRARIES Threads::Threads ${CMAKE_DL_LIBS})
if(NOT APPLE)
  list(APPEND QD_BACKEND_LIBRARIES rt)
endif()
