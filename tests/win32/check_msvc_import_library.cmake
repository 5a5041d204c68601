# Checks QDDebugApi.lib, the import library for the platform's own linker, with LLVM's reader:
# every export as one short import object under the symbols a client of the platform's compiler
# references, with the name type that gives the DLL's exact export name from them ("name" keeps
# the stdcall symbol _Name@N whole; "noprefix" drops the C underscore of the cdecl functions and
# of the variable), code or data; and the archive's symbol index holding exactly those symbols
# and the three from which the linker builds the DLL's import directory entry.
#   cmake -DREADOBJ=<llvm-readobj> -DNM=<llvm-nm> -DLIB=<QDDebugApi.lib> -P check_msvc_import_library.cmake
set(expected
  "code name __imp__QDDebugInit@4 _QDDebugInit@4"
  "code name __imp__QDDebugLine@16 _QDDebugLine@16"
  "code name __imp__QDDebugLogLine@16 _QDDebugLogLine@16"
  "code name __imp__QDDebugGetAssertMode@0 _QDDebugGetAssertMode@0"
  "code name __imp__QDDebugSetAssertMode@4 _QDDebugSetAssertMode@4"
  "code name __imp__QDDebugGetEnable@0 _QDDebugGetEnable@0"
  "code name __imp__QDDebugSetEnable@4 _QDDebugSetEnable@4"
  "code name __imp__QDDebugGetTraceNotify@0 _QDDebugGetTraceNotify@0"
  "code name __imp__QDDebugSetTraceNotify@4 _QDDebugSetTraceNotify@4"
  "code name __imp__QDDebugGetLogFileName@0 _QDDebugGetLogFileName@0"
  "code name __imp__QDDebugGetIniFileName@0 _QDDebugGetIniFileName@0"
  "code name __imp__QDDebugGetMessagesCount@0 _QDDebugGetMessagesCount@0"
  "code name __imp__QDDebugIsLineEnable@8 _QDDebugIsLineEnable@8"
  "code name __imp__QDDebugSetLineEnable@12 _QDDebugSetLineEnable@12"
  "code name __imp__QDDebugIsLineForceToLog@8 _QDDebugIsLineForceToLog@8"
  "code name __imp__QDDebugSetLineForceToLog@12 _QDDebugSetLineForceToLog@12"
  "code noprefix __imp__QDDebugTrace _QDDebugTrace"
  "code noprefix __imp__QDDebugTraceEx _QDDebugTraceEx"
  "data noprefix __imp__g_bQDDebugEnable")
# The null thunk's symbol starts with a DEL byte, so that no C name can collide with it.
string(ASCII 127 del)
set(descriptor_symbols
  __IMPORT_DESCRIPTOR_QDDebugApi __NULL_IMPORT_DESCRIPTOR "${del}QDDebugApi_NULL_THUNK_DATA")

if(NOT READOBJ OR NOT NM)
  message(FATAL_ERROR "llvm-readobj or llvm-nm is missing: tools/setup.sh installs them")
endif()
execute_process(COMMAND ${READOBJ} ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READOBJ} ${LIB} failed: ${rc}")
endif()

# Each short import reads "Format: COFF-import-file", "Type: ...", "Name type: ...", then one
# "Symbol: ..." line per symbol.
string(REPLACE "Format: COFF-import-file" ";" imports "${dump}")
list(POP_FRONT imports objects)
string(REGEX MATCHALL "Format: COFF-i386" coff "${objects}")
list(LENGTH coff n_coff)
if(NOT n_coff EQUAL 3)
  message(FATAL_ERROR "expected the 3 import directory objects, found ${n_coff}")
endif()
set(found)
foreach(import IN LISTS imports)
  string(REGEX MATCH "Type: ([a-z]+)" _ "${import}")
  set(entry "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Name type: ([a-z]+)" _ "${import}")
  string(APPEND entry " ${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "Symbol: [^\n]+" symbols "${import}")
  foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "^Symbol: " "" symbol "${symbol}")
    string(STRIP "${symbol}" symbol)
    string(APPEND entry " ${symbol}")
  endforeach()
  list(APPEND found "${entry}")
endforeach()
if(NOT found STREQUAL expected)
  list(JOIN expected "\n  " e)
  list(JOIN found "\n  " f)
  message(FATAL_ERROR "short imports differ\n expected:\n  ${e}\n found:\n  ${f}")
endif()

# The archive's symbol index: what a linker searches.
execute_process(COMMAND ${NM} --print-armap ${LIB} OUTPUT_VARIABLE map RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} --print-armap ${LIB} failed: ${rc}")
endif()
string(REGEX MATCHALL "[^\n]+ in QDDebugApi.dll" rows "${map}")
set(indexed)
foreach(row IN LISTS rows)
  string(REGEX REPLACE " in QDDebugApi.dll$" "" symbol "${row}")
  list(APPEND indexed "${symbol}")
endforeach()
set(wanted ${descriptor_symbols})
foreach(entry IN LISTS expected)
  string(REPLACE " " ";" words "${entry}")
  list(SUBLIST words 2 -1 symbols)
  list(APPEND wanted ${symbols})
endforeach()
list(SORT wanted)
list(SORT indexed)
if(NOT indexed STREQUAL wanted)
  message(FATAL_ERROR "symbol index differs\n  expected: ${wanted}\n  found:    ${indexed}")
endif()
list(LENGTH found n)
message(STATUS "${n} short imports and the import directory objects as expected")
