# libQDDebugApi.so: only the exports leave it (hidden visibility and a version script), and it
# carries its version in its name (libQDDebugApi.so.1 -> libQDDebugApi.so.1.0.0).
target_link_options(QDDebugApi PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map)
# Every symbol resolved at link time, except under sanitizers, whose runtime the executable
# brings.
if(NOT QD_SANITIZE)
  target_link_options(QDDebugApi PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(QDDebugApi PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exports.map)
