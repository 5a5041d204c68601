# The comparison forms warn about their operands as the operator would: warn_probe.c compiled
# with -Wsign-compare -Werror fails with QD_MIXED (an int against an unsigned), with one
# warning for each of the six forms, and compiles without it.
#   cmake -DCOMPILER=<compiler> -DFLAGS=<flags, comma separated> -DSOURCE=<warn_probe.c>
#         -DINCLUDE=<include dir> -DOUT=<object file> -P check_comparison_warns.cmake
string(REPLACE "," ";" flags "${FLAGS}")
set(command ${COMPILER} ${flags} -Wsign-compare -Werror -I${INCLUDE} -c ${SOURCE} -o ${OUT})

execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "operands of one type do not compile warning-free:\n${out}${err}")
endif()

execute_process(COMMAND ${command} -DQD_MIXED RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "an int against an unsigned compiled without a warning")
endif()
# One diagnostic of the sign per form, pointing at the form's own line of the probe (GCC places
# it on the operator in the header, then names the line where the macro was used).
# CMake lists split at ';' and hold '[' to ']' together: the compiler's text is made plain first.
string(REPLACE ";" "," text "${err}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REGEX MATCHALL "sign-compare\\)" signs "${text}")
list(LENGTH signs sign_count)
string(REGEX MATCHALL "warn_probe.c:[0-9]+:[0-9]+: [^\n]*" places "${text}")
set(lines)
foreach(place IN LISTS places)
  string(REGEX MATCH "warn_probe.c:([0-9]+):" line "${place}")
  list(APPEND lines ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES lines)
list(LENGTH lines line_count)
if(NOT sign_count EQUAL 6 OR NOT line_count EQUAL 6)
  message(FATAL_ERROR "${sign_count} diagnostics of the sign at ${line_count} of the six forms' "
    "lines (${lines}):\n${err}")
endif()
message(STATUS "each form warned of the sign, at lines ${lines}")
