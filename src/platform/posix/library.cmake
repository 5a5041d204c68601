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
# Every call bound at load (-z now): a crash handler must not go through the loader's lazy
# binding on its first call of a function, which takes the loader's lock and a large frame of
# the crashed thread's alternate stack.
target_link_options(QDDebugApi PRIVATE -Wl,-z,now -Wl,-z,relro)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT QD_SANITIZE)
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${QD_VERSION_SCRIPT})
