# POSIX backend: our own implementation of every platform service, and libQDDebugApi.so.
target_sources(qd_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loader.cpp)
# One file per section of platform/platform.h and interactive.h, named as in win32/.
target_sources(qd_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_debugger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unattended.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interactive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_text.cpp
)
# Private helpers of this backend, each with its own header in namespace posix.
target_sources(qd_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/profile_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/syscalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_folder.cpp
)
find_package(Threads REQUIRED)
target_link_libraries(qd_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
if(NOT APPLE)
  target_link_libraries(qd_platform PUBLIC rt)
endif()

add_library(QDDebugApi SHARED $<TARGET_OBJECTS:qd_objects> $<TARGET_OBJECTS:qd_options>
  $<TARGET_OBJECTS:qd_platform>)
target_link_libraries(QDDebugApi PRIVATE Threads::Threads ${CMAKE_DL_LIBS} rt)
target_include_directories(QDDebugApi PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
# Only the exports leave the library: hidden visibility plus a version script.
target_link_options(QDDebugApi PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
