# The library's exports (exports.txt), read once for both backends' export tables, and the files
# the backends make of them.
#
# qd_read_exports(): QD_EXPORTS, the names in the list's order, and for each name
# QD_EXPORT_<name>_KIND (stdcall, cdecl or data) and, for stdcall, QD_EXPORT_<name>_BYTES. A line
# that is none of the list's forms stops the configuration.
# A test's script (cmake -P) reads the list with it too.
set(QD_EXPORTS_LIST ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QD_EXPORTS_LIST})
endif()

macro(qd_read_exports)
  set(QD_EXPORTS)
  file(STRINGS ${QD_EXPORTS_LIST} qd_export_lines)
  foreach(qd_line IN LISTS qd_export_lines)
    if(qd_line MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    if(NOT qd_line MATCHES
        "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+(stdcall[ \t]+([0-9]+)|cdecl|data)[ \t]*$")
      message(FATAL_ERROR "${QD_EXPORTS_LIST}: not an export: ${qd_line}")
    endif()
    set(qd_name ${CMAKE_MATCH_1})
    list(APPEND QD_EXPORTS ${qd_name})
    if(CMAKE_MATCH_3 STREQUAL "")
      set(QD_EXPORT_${qd_name}_KIND ${CMAKE_MATCH_2})
    else()
      set(QD_EXPORT_${qd_name}_KIND stdcall)
      set(QD_EXPORT_${qd_name}_BYTES ${CMAKE_MATCH_3})
    endif()
  endforeach()
endmacro()

# qd_write_if_changed(<file> <text>): writes the file only when its text changes, so that what
# is linked with it is not linked again at every configuration.
function(qd_write_if_changed file text)
  set(old)
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()
