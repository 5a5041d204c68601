# Win32 backend on the real Windows APIs, and QDDebugApi.dll with its exact export table.
target_sources(qd_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dllmain.cpp)
target_sources(qd_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
)
target_link_libraries(qd_platform PUBLIC oleaut32 user32 advapi32)

# The export table comes from the .def through dlltool: its .exp goes into the link, its
# import library is the one clients use (the linker's own --out-implib gets the names wrong).
set(QD_DEF ${CMAKE_CURRENT_LIST_DIR}/QDDebugApi.def)
set(QD_EXP ${CMAKE_CURRENT_BINARY_DIR}/QDDebugApi.exp)
set(QD_IMPLIB ${CMAKE_CURRENT_BINARY_DIR}/libQDDebugApi.dll.a)
find_program(QD_DLLTOOL NAMES ${QD_TOOL_PREFIX}dlltool i686-w64-mingw32-dlltool REQUIRED)
add_custom_command(OUTPUT ${QD_EXP} ${QD_IMPLIB}
  COMMAND ${QD_DLLTOOL} -d ${QD_DEF} -D QDDebugApi.dll -e ${QD_EXP} -l ${QD_IMPLIB}
  DEPENDS ${QD_DEF} VERBATIM)
add_custom_target(qd_exports DEPENDS ${QD_EXP} ${QD_IMPLIB})

add_library(QDDebugApi SHARED $<TARGET_OBJECTS:qd_objects> $<TARGET_OBJECTS:qd_platform>)
add_dependencies(QDDebugApi qd_exports)
set_target_properties(QDDebugApi PROPERTIES PREFIX "" OUTPUT_NAME QDDebugApi
  LINK_DEPENDS "${QD_EXP}")
target_link_options(QDDebugApi PRIVATE ${QD_EXP} -static)
target_link_libraries(QDDebugApi PRIVATE oleaut32 user32 advapi32)
target_include_directories(QDDebugApi INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)

# What clients link: the dlltool import library, by full path.
add_library(QDDebugApi_import INTERFACE)
add_dependencies(QDDebugApi_import qd_exports QDDebugApi)
target_link_libraries(QDDebugApi_import INTERFACE ${QD_IMPLIB})
target_include_directories(QDDebugApi_import INTERFACE ${PROJECT_SOURCE_DIR}/include)
set(QD_IMPLIB ${QD_IMPLIB} PARENT_SCOPE)
