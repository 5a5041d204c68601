# libQDDebugApi.so: only the exports leave it (hidden visibility and a version script written
# from the list of exports), and it carries its version in its name (libQDDebugApi.so.1 ->
# libQDDebugApi.so.1.0.0).
qd_read_exports()
set(QD_VERSION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
set(qd_map "{\n  global:\n")
foreach(name IN LISTS QD_EXPORTS)
  string(APPEND qd_map "    ${name};\n")
endforeach()
string(APPEND qd_map "  local: *;\n};\n")
qd_write_if_changed(${QD_VERSION_SCRIPT} "${qd_map}")
target_link_options(QDDebugApi PRIVATE -Wl,--version-script=${QD_VERSION_SCRIPT})
# Every import bound as the library is loaded, not at its first call: a lazy binding runs the
# dynamic linker's resolver on the calling thread's stack, which saves the vector registers
# there, and takes the loader's lock; a report may come from a thread whose stack is 16 KiB, and
# a crash handler runs on an alternate stack of a few kilobytes, in a thread that may hold that
# lock.
target_link_options(QDDebugApi PRIVATE -Wl,-z,now)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT QD_SANITIZE)
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${QD_VERSION_SCRIPT})
