# The QA switch anywhere on the command line ends the program with status 101
# and the fatal message, before any window (no display is given).
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
execute_process(COMMAND ${PROGRAM} --first --studio-isolated-qa --last
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 20)
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, expected 101; stderr: ${err}")
endif()
string(FIND "${err}" "isolated QA context must be valid before startup: qa_profile_mode_mismatch" at)
if(at EQUAL -1)
  message(FATAL_ERROR "fatal message missing; stderr: ${err}")
endif()
