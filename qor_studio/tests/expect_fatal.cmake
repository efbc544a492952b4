# Runs the program without a display and expects a fatal start-up error:
# exit status 101 and MESSAGE on standard error.
#   -DPROGRAM=<path> -DARGS=<;-list> -DMESSAGE=<text>
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
execute_process(COMMAND ${PROGRAM} ${ARGS}
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 20)
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, expected 101; stderr: ${err}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected \"${MESSAGE}\" on standard error; got: ${err}")
endif()
