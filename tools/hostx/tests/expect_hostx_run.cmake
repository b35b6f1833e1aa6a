# Runs vorelk-hostx once and compares its exit status, standard output and standard error with
# expectations.
#   cmake -DEXECUTABLE=<path> -DARGS=<;-list> -DEXPECTED_EXIT=<n> -DEXPECTED=<prefix>
#         [-DWORKING_DIRECTORY=<dir>] [-DSTDOUT_REGEX=<regex>] [-DSTDERR_REGEX=<regex>]
#         [-DSTDOUT_FILE=<path> | -DSTDOUT_CLOSED=pipe] [-DSTDIN_FILE=<path>]
#         [-DREMOVE_FIRST=<path>] [-DFILE_REGEX=<path>=<regex>] [-DABSENT=<path>]
#         [-DNO_TEMPORARIES_IN=<dir>] [-DLINK=<path>=<target>] [-DSCRATCH=<dir>]
#         [-DMAKE_FOLDER=<path>] [-DSPARSE_FILE=<path>=<size>] [-DEMPTY_LAST_ARGUMENT=ON]
#         [-DSTDIN_PIPE=<bytes>=<path>]
#         -P expect_hostx_run.cmake
# Standard output must equal the file <prefix>.stdout and standard error the file <prefix>.stderr;
# a file that does not exist stands for empty output. STDOUT_REGEX and STDERR_REGEX replace the
# comparison with a file (for text that names build paths or the project's version). STDOUT_FILE sends standard output to that
# file (such as /dev/full) and STDOUT_CLOSED=pipe to a pipe that nothing reads any more.
# STDIN_FILE is read as standard input.
# With VORELK_HOSTX_UPDATE_EXPECTED=1 in the environment the outputs are written to those files
# instead of compared with them. REMOVE_FIRST is removed before the run; after it, FILE_REGEX
# names a file that must exist and match the regex, ABSENT a path that must not exist, and
# NO_TEMPORARIES_IN a folder that must hold no temporary file of the tool (*.tmp-*). LINK makes
# <path> a symbolic link to <target> before the run, which must still be that link after it.
# SCRATCH is the test's own folder, emptied before the run (first of all), so that no two tests
# share a file; MAKE_FOLDER makes a folder and SPARSE_FILE a file of <size> (truncate's form, such
# as 100G) that takes no disk. EMPTY_LAST_ARGUMENT passes "" after ARGS, which a CMake list cannot
# carry. STDIN_PIPE gives the tool the first <bytes> bytes of <path> through a pipe as standard
# input, which it cannot learn the size of before reading it. (The scripts of sh -c below join
# their steps with "&&": a ";" would split them into items of the command list.)
if(NOT DEFINED WORKING_DIRECTORY)
  set(WORKING_DIRECTORY ".")
endif()
if(DEFINED SCRATCH)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
endif()
if(DEFINED MAKE_FOLDER)
  file(MAKE_DIRECTORY "${MAKE_FOLDER}")
endif()
if(DEFINED SPARSE_FILE)
  string(FIND "${SPARSE_FILE}" "=" split)
  string(SUBSTRING "${SPARSE_FILE}" 0 ${split} sparse_path)
  math(EXPR sparse_size_start "${split} + 1")
  string(SUBSTRING "${SPARSE_FILE}" ${sparse_size_start} -1 sparse_size)
  execute_process(COMMAND truncate -s "${sparse_size}" "${sparse_path}" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make the sparse file ${sparse_path}")
  endif()
endif()
if(DEFINED REMOVE_FIRST)
  file(REMOVE "${REMOVE_FIRST}")
endif()
if(DEFINED LINK)
  string(FIND "${LINK}" "=" split)
  string(SUBSTRING "${LINK}" 0 ${split} link_path)
  math(EXPR link_target_start "${split} + 1")
  string(SUBSTRING "${LINK}" ${link_target_start} -1 link_target)
  file(REMOVE "${link_path}")
  file(CREATE_LINK "${link_target}" "${link_path}" SYMBOLIC)
endif()

set(command "${EXECUTABLE}" ${ARGS})
if(EMPTY_LAST_ARGUMENT)
  set(command sh -c [[exec "$@" '']] sh ${command})
endif()
if(DEFINED STDIN_PIPE)
  string(FIND "${STDIN_PIPE}" "=" split)
  string(SUBSTRING "${STDIN_PIPE}" 0 ${split} pipe_bytes)
  math(EXPR pipe_path_start "${split} + 1")
  string(SUBSTRING "${STDIN_PIPE}" ${pipe_path_start} -1 pipe_path)
  set(command sh -c [[bytes=$1 path=$2 && shift 2 && head -c "$bytes" "$path" | "$@"]] sh
              ${pipe_bytes} ${pipe_path} ${command})
endif()
if(STDOUT_CLOSED STREQUAL "pipe")
  # The reader is gone before the first write: the shell opens a FIFO for reading and writing,
  # opens its write end, closes the only read end, and only then runs the tool, whose first write
  # meets EPIPE (and SIGPIPE, unless the tool ignores it).
  set(command
      sh -c
      [[dir=$(mktemp -d) && mkfifo "$dir/out" && exec 3<>"$dir/out" 4>"$dir/out" 3<&- &&
        rm -r "$dir" && exec "$@" >&4 4>&-]]
      sh ${command})
endif()
if(DEFINED STDIN_FILE)
  set(stdin_source INPUT_FILE "${STDIN_FILE}")
endif()
if(DEFINED STDOUT_FILE)
  set(stdout_destination OUTPUT_FILE "${STDOUT_FILE}")
else()
  set(stdout_destination OUTPUT_VARIABLE stdout)
endif()
execute_process(
  COMMAND ${command}
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  RESULT_VARIABLE exit_status
  ${stdin_source}
  ${stdout_destination}
  ERROR_VARIABLE stderr)

set(failures "")
if(NOT exit_status STREQUAL EXPECTED_EXIT)
  string(APPEND failures "exit status ${exit_status}, expected ${EXPECTED_EXIT}\n")
endif()

function(read_expected suffix variable)
  set(path "${EXPECTED}.${suffix}")
  if(EXISTS "${path}")
    file(READ "${path}" content)
  else()
    set(content "")
  endif()
  set(${variable} "${content}" PARENT_SCOPE)
endfunction()

# VORELK_HOSTX_UPDATE_EXPECTED=1 writes the expected files from this run instead of comparing.
function(write_expected suffix content)
  set(path "${EXPECTED}.${suffix}")
  if(content STREQUAL "")
    file(REMOVE "${path}")
  else()
    file(WRITE "${path}" "${content}")
  endif()
endfunction()
if("$ENV{VORELK_HOSTX_UPDATE_EXPECTED}" STREQUAL "1")
  if(NOT DEFINED STDOUT_FILE AND NOT DEFINED STDOUT_REGEX)
    write_expected(stdout "${stdout}")
  endif()
  if(NOT DEFINED STDERR_REGEX)
    write_expected(stderr "${stderr}")
  endif()
endif()

if(DEFINED STDOUT_REGEX)
  if(NOT stdout MATCHES "${STDOUT_REGEX}")
    string(APPEND failures "stdout does not match '${STDOUT_REGEX}'\n")
  endif()
elseif(NOT DEFINED STDOUT_FILE)
  read_expected(stdout expected_stdout)
  if(NOT stdout STREQUAL expected_stdout)
    string(APPEND failures "stdout differs from ${EXPECTED}.stdout\n")
  endif()
endif()
if(DEFINED STDERR_REGEX)
  if(NOT stderr MATCHES "${STDERR_REGEX}")
    string(APPEND failures "stderr does not match '${STDERR_REGEX}'\n")
  endif()
else()
  read_expected(stderr expected_stderr)
  if(NOT stderr STREQUAL expected_stderr)
    string(APPEND failures "stderr differs from ${EXPECTED}.stderr\n")
  endif()
endif()

if(DEFINED FILE_REGEX)
  string(FIND "${FILE_REGEX}" "=" split)
  string(SUBSTRING "${FILE_REGEX}" 0 ${split} file_path)
  math(EXPR regex_start "${split} + 1")
  string(SUBSTRING "${FILE_REGEX}" ${regex_start} -1 file_regex)
  if(NOT EXISTS "${file_path}")
    string(APPEND failures "${file_path} was not written\n")
  else()
    file(READ "${file_path}" content)
    if(NOT content MATCHES "${file_regex}")
      string(APPEND failures "${file_path} does not match '${file_regex}'\n")
    endif()
  endif()
endif()
if(DEFINED ABSENT AND EXISTS "${ABSENT}")
  string(APPEND failures "${ABSENT} exists but must not\n")
endif()
if(DEFINED LINK)
  if(NOT IS_SYMLINK "${link_path}")
    string(APPEND failures "${link_path} is no longer a symbolic link\n")
  else()
    file(READ_SYMLINK "${link_path}" link_now)
    if(NOT link_now STREQUAL link_target)
      string(APPEND failures "${link_path} now links to ${link_now}\n")
    endif()
  endif()
endif()
if(DEFINED NO_TEMPORARIES_IN)
  file(GLOB temporaries "${NO_TEMPORARIES_IN}/*.tmp-*" "${NO_TEMPORARIES_IN}/.*.tmp-*")
  if(temporaries)
    string(APPEND failures "temporary files left behind: ${temporaries}\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}--- stdout:\n${stdout}--- stderr:\n${stderr}")
endif()
