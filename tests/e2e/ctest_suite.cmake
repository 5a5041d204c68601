# A test suite's whole run in one place, as a CI job runs it: a CTest suite of one program and
# several add_test entries (one process per test case), configured by the environment alone
# (QDDIAGNOSTIC_*), no profile edited, run with ctest one case after another and eight at once.
# CTest passes every case, since a failed assertion ends no process; every assertion of every
# case is in the logs, the profile is as it was, and qddiag check fails the job naming the
# location, while a suite that only traced passes it.
#
#   cmake -DCLIENT=suite_case -DQDDIAG=qddiag -DCTEST=ctest -DWORK=dir [-DDLL=QDDebugApi.dll]
#         [-DWINE=wine] -P ctest_suite.cmake
cmake_minimum_required(VERSION 3.25)

set(settings QDDIAGNOSTIC_ENABLE=1 QDDIAGNOSTIC_MODE=1 QDDIAGNOSTIC_UNATTENDED=1
  QDDIAGNOSTIC_LOG_APPEND=1 QDDIAGNOSTIC_LOG_KEEP=99)
cmake_path(GET CLIENT FILENAME client_name)

# The cases: name, failed assertions, traces; the first also a critical error.
set(cases "a 2 1" "b 0 3" "c 1 0" "d 3 1" "e 0 0" "f 1 2" "g 2 0" "h 0 1" "i 4 1" "j 1 1")

function(fail)
  message(FATAL_ERROR ${ARGN})
endfunction()

# Runs a program (under wine for Win32) with the settings in its environment; the result and
# its output in <prefix>_status and <prefix>_out.
function(run prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${settings} ${WINE} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_out "${out}${err}" PARENT_SCOPE)
endfunction()

# A folder with the program (and its DLL) and a CTest file of one add_test entry per case.
# FAILS: ON for the cases as listed, OFF for the same cases with no failure at all.
function(make_suite dir fails)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${CLIENT} DESTINATION ${dir})
  if(DLL)
    file(COPY ${DLL} DESTINATION ${dir})
  endif()
  set(text "")
  set(first ON)
  foreach(c IN LISTS cases)
    separate_arguments(c UNIX_COMMAND "${c}")
    list(GET c 0 name)
    list(GET c 1 count)
    list(GET c 2 traces)
    if(NOT fails)
      set(count 0)
    endif()
    set(extra "")
    if(first AND fails)
      set(extra " critical")
    endif()
    set(first OFF)
    string(APPEND text "add_test(case.${name} ${WINE} ${dir}/${client_name} ${name} ${count} "
      "${traces}${extra})\n")
  endforeach()
  file(WRITE ${dir}/CTestTestfile.cmake "${text}")
endfunction()

function(expect_one_each dir)
  run(listed ${QDDIAG} log --all --kind assert ${dir})
  if(NOT listed_status EQUAL 0)
    fail("qddiag log failed in ${dir}: ${listed_out}")
  endif()
  foreach(c IN LISTS cases)
    separate_arguments(c UNIX_COMMAND "${c}")
    list(GET c 0 name)
    list(GET c 1 count)
    foreach(n RANGE 1 ${count})
      if(count EQUAL 0)
        break()
      endif()
      string(REGEX MATCHALL "MESSAGE: ${name} assertion ${n}\r?\n" found "${listed_out}")
      list(LENGTH found times)
      if(NOT times EQUAL 1)
        fail("${dir}: \"${name} assertion ${n}\" is in the logs ${times} times:\n${listed_out}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A start without the settings writes the template: what every suite's profile must still be.
set(reference ${WORK}/reference)
file(REMOVE_RECURSE ${reference})
file(MAKE_DIRECTORY ${reference})
file(COPY ${CLIENT} DESTINATION ${reference})
if(DLL)
  file(COPY ${DLL} DESTINATION ${reference})
endif()
set(unset "")
foreach(s IN LISTS settings)
  string(REGEX REPLACE "=.*" "" name "${s}")
  list(APPEND unset --unset=${name})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unset} ${WINE} ${reference}/${client_name} x 0 0
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("the program did not start in ${reference}: ${status}")
endif()
file(READ ${reference}/QDDIAGNOSTIC.INI template)

foreach(how sequential parallel)
  set(dir ${WORK}/${how})
  make_suite(${dir} ON)
  set(jobs "")
  if(how STREQUAL "parallel")
    set(jobs -j8)
  endif()
  run(suite ${CTEST} --test-dir ${dir} ${jobs})
  if(NOT suite_status EQUAL 0 OR NOT suite_out MATCHES "100% tests passed")
    fail("ctest ${jobs} in ${dir} did not pass every case (${suite_status}):\n${suite_out}")
  endif()
  expect_one_each(${dir})
  file(READ ${dir}/QDDIAGNOSTIC.INI profile)
  if(NOT profile STREQUAL template)
    fail("${dir}: the settings reached the profile:\n${profile}")
  endif()
  run(check ${QDDIAG} check --all ${dir})
  if(NOT check_status EQUAL 1)
    fail("qddiag check of ${dir} exited ${check_status}, not 1:\n${check_out}")
  endif()
  if(NOT check_out MATCHES "Failed    15 messages \\(CRITICAL ERROR 1, ASSERT 14\\)"
     OR NOT check_out MATCHES "suite_case.c,[0-9]+  ")
    fail("qddiag check of ${dir} does not name the failures:\n${check_out}")
  endif()
  run(summary ${QDDIAG} summary --all ${dir})
  if(NOT summary_out MATCHES ", 10 starts, the last at ")
    fail("the log of ${dir} does not hold the ten runs:\n${summary_out}")
  endif()
endforeach()

# The same suite without a failure passes the gate.
set(dir ${WORK}/traced)
make_suite(${dir} OFF)
run(suite ${CTEST} --test-dir ${dir} -j8)
if(NOT suite_status EQUAL 0)
  fail("ctest in ${dir} failed (${suite_status}):\n${suite_out}")
endif()
run(check ${QDDIAG} check --all ${dir})
if(NOT check_status EQUAL 0 OR NOT check_out MATCHES "Passed    no CRITICAL ERROR or ASSERT")
  fail("qddiag check of ${dir} exited ${check_status}, not 0:\n${check_out}")
endif()
file(REMOVE_RECURSE ${WORK})
