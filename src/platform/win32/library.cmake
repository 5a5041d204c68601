# QDDebugApi.dll with its exact export table, and the import libraries clients link.

# The oldest Windows the DLL runs on is Windows XP (NT 5.1): its header says so, the library's
# code sees only what XP's headers declare, and every import is one that XP's system DLLs export
# (the packaging check compares them with tests/consumer/xp-imports.txt). The thread library
# linked in statically imports GetTickCount64, which XP lacks: tick_count.cpp stands in for it.
foreach(t qd_formats qd_library QDDebugApi)
  target_compile_definitions(${t} PRIVATE _WIN32_WINNT=0x0501 WINVER=0x0501)
endforeach()
target_sources(QDDebugApi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tick_count.cpp)
target_link_options(QDDebugApi PRIVATE
  -Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1)

# RtlCaptureStackBackTrace follows frame pointers on x86: every frame of the library between a
# client's call and the capture keeps one, so that the walk reaches the client's frame.
foreach(t qd_formats qd_library QDDebugApi)
  target_compile_options(${t} PRIVATE -fno-omit-frame-pointer)
endforeach()

# The export table comes from QDDebugApi.def, written from the list of exports: its
# "Name@N == _Name@N" lines are what dlltool needs for the import library clients use (the
# linker's own --out-implib gets the names wrong). The DLL itself is linked with the same table
# spelled "_Name@N = Name@N", from which ld builds a sorted export name table: the loader
# binary-searches it, and the .exp that dlltool makes from "==" lines is not sorted, so
# GetProcAddress and the loader miss most names.
qd_read_exports()
set(QD_DEF ${CMAKE_CURRENT_BINARY_DIR}/QDDebugApi.def)
set(QD_LD_DEF ${CMAKE_CURRENT_BINARY_DIR}/QDDebugApi.ld.def)
set(QD_IMPLIB ${CMAKE_CURRENT_BINARY_DIR}/libQDDebugApi.dll.a)
set(qd_def_text "LIBRARY QDDebugApi.dll\nEXPORTS\n")
set(qd_ld_def_text "${qd_def_text}")
foreach(name IN LISTS QD_EXPORTS)
  if(QD_EXPORT_${name}_KIND STREQUAL "stdcall")
    set(decorated ${name}@${QD_EXPORT_${name}_BYTES})
    string(APPEND qd_def_text "  ${decorated} == _${decorated}\n")
    string(APPEND qd_ld_def_text "  _${decorated} = ${decorated}\n")
  elseif(QD_EXPORT_${name}_KIND STREQUAL "data")
    string(APPEND qd_def_text "  ${name} DATA\n")
    string(APPEND qd_ld_def_text "  ${name} DATA\n")
  else()
    string(APPEND qd_def_text "  ${name}\n")
    string(APPEND qd_ld_def_text "  ${name}\n")
  endif()
endforeach()
qd_write_if_changed(${QD_DEF} "${qd_def_text}")
qd_write_if_changed(${QD_LD_DEF} "${qd_ld_def_text}")
find_program(QD_DLLTOOL NAMES ${QD_TOOL_PREFIX}dlltool i686-w64-mingw32-dlltool REQUIRED)
add_custom_command(OUTPUT ${QD_IMPLIB}
  COMMAND ${QD_DLLTOOL} -d ${QD_DEF} -D QDDebugApi.dll -l ${QD_IMPLIB}
  DEPENDS ${QD_DEF} VERBATIM)
# The import library of the platform's own linker (link.exe, lld-link), from the same .def: short
# import objects that import every export under the DLL's exact name. dlltool's long format
# above is refused by those linkers under /SAFESEH, and the packaged LLVM librarians import the
# stdcall names without their decoration.
set(QD_MSVC_IMPLIB ${CMAKE_CURRENT_BINARY_DIR}/QDDebugApi.lib)
set(QD_MSVC_IMPLIB_TOOL ${PROJECT_SOURCE_DIR}/cmake/msvc-import-library.pl)
find_program(QD_PERL NAMES perl REQUIRED)
add_custom_command(OUTPUT ${QD_MSVC_IMPLIB}
  COMMAND ${QD_PERL} ${QD_MSVC_IMPLIB_TOOL} ${QD_DEF} ${QD_MSVC_IMPLIB}
  DEPENDS ${QD_DEF} ${QD_MSVC_IMPLIB_TOOL} VERBATIM)
add_custom_target(qd_exports DEPENDS ${QD_IMPLIB} ${QD_MSVC_IMPLIB})

add_dependencies(QDDebugApi qd_exports)
# The linker still writes its own import library; it goes aside so that it can neither be
# linked by mistake nor clash with the dlltool one of the same name.
set_target_properties(QDDebugApi PROPERTIES PREFIX "" OUTPUT_NAME QDDebugApi
  LINK_DEPENDS "${QD_LD_DEF}"
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/linker-implib)
target_link_options(QDDebugApi PRIVATE ${QD_LD_DEF} -static)

# What clients link: the dlltool import library, by full path.
add_library(QDDebugApi_import INTERFACE)
add_dependencies(QDDebugApi_import qd_exports QDDebugApi)
target_link_libraries(QDDebugApi_import INTERFACE ${QD_IMPLIB})
target_include_directories(QDDebugApi_import INTERFACE ${PROJECT_SOURCE_DIR}/include)
set(QD_IMPLIB ${QD_IMPLIB} PARENT_SCOPE)
set(QD_MSVC_IMPLIB ${QD_MSVC_IMPLIB} PARENT_SCOPE)
