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
  platform/posix/call_stack.cpp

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
  platform/posix/dialog_program.cpp
  platform/posix/syscalls.cpp
  platform/posix/log_writer.cpp
  platform/posix/held_log.cpp
  platform/posix/log_keep.cpp
  platform/posix/shared_folder.cpp
  platform/posix/loaded_modules.cpp
  platform/posix/dwarf_symbols.cpp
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
