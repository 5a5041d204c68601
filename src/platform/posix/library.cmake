# libQDDebugApi.so: only the exports leave it (hidden visibility and a version script), and it
# carries its version in its name (libQDDebugApi.so.1 -> libQDDebugApi.so.1.0.0).
target_link_options(QDDebugApi PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map)
# Every import bound as the library is loaded, not at its first call: a lazy binding runs the
# dynamic linker's resolver on the calling thread's stack, which saves the vector registers
# there, and a report may come from a thread whose stack is 16 KiB.
target_link_options(QDDebugApi PRIVATE -Wl,-z,now)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT QD_SANITIZE)
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
