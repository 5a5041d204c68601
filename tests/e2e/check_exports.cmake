# Checks that libQDDebugApi.so defines exactly the library's 18 functions and its one variable
# in its dynamic symbol table, and nothing else.
#   cmake -DNM=<nm> -DLIB=<libQDDebugApi.so> -P check_exports.cmake
set(expected
  QDDebugGetAssertMode QDDebugGetEnable QDDebugGetIniFileName QDDebugGetLogFileName
  QDDebugGetMessagesCount QDDebugGetTraceNotify QDDebugInit QDDebugIsLineEnable
  QDDebugIsLineForceToLog QDDebugLine QDDebugLogLine QDDebugSetAssertMode QDDebugSetEnable
  QDDebugSetLineEnable QDDebugSetLineForceToLog QDDebugSetTraceNotify QDDebugTrace
  QDDebugTraceEx g_bQDDebugEnable)
execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIB} failed: ${rc}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" rows "${dump}")
set(found)
set(types)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9a-fA-F]+ ([A-Za-z]) ([^\n]+)$" "\\1;\\2" parts "${row}")
  list(GET parts 0 type)
  list(GET parts 1 name)
  list(APPEND found "${name}")
  if(name STREQUAL "g_bQDDebugEnable")
    set(variable_type "${type}")
  elseif(NOT type STREQUAL "T")
    list(APPEND types "${name}:${type}")
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "dynamic symbols differ\n  expected: ${expected}\n  found:    ${found}")
endif()
if(types)
  message(FATAL_ERROR "functions not in the text section: ${types}")
endif()
if(NOT variable_type MATCHES "^[BD]$")
  message(FATAL_ERROR "g_bQDDebugEnable is of type '${variable_type}', not a data symbol")
endif()
list(LENGTH found n)
message(STATUS "${n} dynamic symbols as expected")
