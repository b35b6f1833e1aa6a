# Runs the self-check executable once and compares its exit status and output with expectations.
#   cmake -DEXECUTABLE=<path> -DARGS=<;-list> -DEXPECTED_EXIT=<n> [-DEXPECTED_STDOUT=<file>]
#         [-DSTDERR_REGEX=<regex>] [-DSTDOUT_FILE=<path>] -P expect_check_run.cmake
# EXPECTED_STDOUT names a file holding the exact report; "finished in <seconds>s" is masked on
# both sides, since the elapsed time varies. Without STDERR_REGEX standard error must be empty.
# STDOUT_FILE sends standard output to that file (such as /dev/full) instead of capturing it.
if(DEFINED STDOUT_FILE)
  set(stdout_destination OUTPUT_FILE "${STDOUT_FILE}")
else()
  set(stdout_destination OUTPUT_VARIABLE stdout)
endif()
execute_process(
  COMMAND "${EXECUTABLE}" ${ARGS}
  RESULT_VARIABLE exit_status
  ${stdout_destination}
  ERROR_VARIABLE stderr)

if(NOT exit_status STREQUAL EXPECTED_EXIT)
  message(FATAL_ERROR "exit status ${exit_status}, expected ${EXPECTED_EXIT}\n"
                      "stdout:\n${stdout}\nstderr:\n${stderr}")
endif()

if(DEFINED EXPECTED_STDOUT)
  file(READ "${EXPECTED_STDOUT}" expected)
  string(REGEX REPLACE "finished in [0-9]+\\.[0-9][0-9]s" "finished in <time>" stdout "${stdout}")
  string(REGEX REPLACE "finished in [0-9]+\\.[0-9][0-9]s" "finished in <time>" expected
                       "${expected}")
  if(NOT stdout STREQUAL expected)
    message(FATAL_ERROR "report differs\n--- got:\n${stdout}--- expected:\n${expected}")
  endif()
endif()

if(DEFINED STDERR_REGEX)
  if(NOT stderr MATCHES "${STDERR_REGEX}")
    message(FATAL_ERROR "stderr does not match '${STDERR_REGEX}':\n${stderr}")
  endif()
elseif(NOT stderr STREQUAL "")
  message(FATAL_ERROR "unexpected output on stderr:\n${stderr}")
endif()
