# Checks the export table of QDDebugApi.dll against the exact list clients link by, and that it
# imports only system DLLs (it is linked statically: no compiler runtime DLL may be needed).
#   cmake -DOBJDUMP=<objdump> -DDLL=<QDDebugApi.dll> -P check_exports.cmake
set(expected_exports
  QDDebugTrace QDDebugTraceEx
  _QDDebugGetAssertMode@0 _QDDebugGetEnable@0 _QDDebugGetIniFileName@0
  _QDDebugGetLogFileName@0 _QDDebugGetMessagesCount@0 _QDDebugGetTraceNotify@0
  _QDDebugInit@4 _QDDebugIsLineEnable@8 _QDDebugIsLineForceToLog@8 _QDDebugLine@16
  _QDDebugLogLine@16 _QDDebugSetAssertMode@4 _QDDebugSetEnable@4 _QDDebugSetLineEnable@12
  _QDDebugSetLineForceToLog@12 _QDDebugSetTraceNotify@4 g_bQDDebugEnable)
set(allowed_imports
  KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll OLEAUT32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${rc}")
endif()

# The name pointer table: "\t[ n] +base[ ordinal] name" lines after its heading.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]*" rows "${table}")
set(exports)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] +(\\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ )?" "" name "${row}")
  string(STRIP "${name}" name)
  list(APPEND exports "${name}")
endforeach()

# The loader binary-searches the name table, so it must be sorted as well as complete.
set(sorted ${exports})
list(SORT sorted)
if(NOT exports STREQUAL sorted)
  message(FATAL_ERROR "export name table not sorted:\n  ${exports}")
endif()
list(SORT expected_exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "exports differ\n  expected: ${expected_exports}\n  found:    ${exports}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(bad)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  set(ok FALSE)
  foreach(allowed IN LISTS allowed_imports)
    string(TOUPPER "${allowed}" a)
    if(upper STREQUAL a)
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND bad "${dll}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "imports of non-system DLLs: ${bad}")
endif()
list(LENGTH exports n)
message(STATUS "${n} exports as expected; imports: ${imports}")
