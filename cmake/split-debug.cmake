# Run at install time (install(CODE) in install.cmake) for one installed binary, QD_FILE: its
# debug information goes to QD_FILE.debug beside it, and QD_FILE is stripped and given a debug
# link to that file (.gnu_debuglink, which gdb follows on ELF and on PE alike). QD_OBJCOPY is
# the toolchain's objcopy; QD_STRIP is --strip-unneeded for a shared library (its dynamic
# symbols stay) or --strip-all for a program or a DLL (whose export table is a section of its
# own). A file that has its debug link already was split by an earlier install and left alone
# by this one (QD_OBJDUMP tells).
execute_process(COMMAND "${QD_OBJDUMP}" -h "${QD_FILE}" OUTPUT_VARIABLE sections
  RESULT_VARIABLE status)
if(status EQUAL 0 AND sections MATCHES "\\.gnu_debuglink")
  return()
endif()
foreach(step
    "--only-keep-debug;${QD_FILE};${QD_FILE}.debug"
    "${QD_STRIP};${QD_FILE}"
    "--add-gnu-debuglink=${QD_FILE}.debug;${QD_FILE}")
  execute_process(COMMAND "${QD_OBJCOPY}" ${step} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${QD_OBJCOPY} ${step}: ${status}")
  endif()
endforeach()
# Data to read, not to run.
file(CHMOD "${QD_FILE}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "Split:   ${QD_FILE}.debug")
