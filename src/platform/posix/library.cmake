# libQDDebugApi.so: only the exports leave it (hidden visibility and a version script), and it
# carries its version in its name (libQDDebugApi.so.1 -> libQDDebugApi.so.1.0.0).
# Every call bound at load (-z now): a crash handler must not go through the loader's lazy
# binding on its first call of a function, which takes the loader's lock and a large frame of
# the crashed thread's alternate stack.
target_link_options(QDDebugApi PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map -Wl,-z,now -Wl,-z,relro)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT QD_SANITIZE)
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
