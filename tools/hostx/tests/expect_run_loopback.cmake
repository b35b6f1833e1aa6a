# The loopback of a binding that is both a host input and a host output: `run` with an input
# file must write an output file equal to it.
#   cmake -DEXECUTABLE=<vorelk-hostx> -DGRAPH=<payload.json> -DNAME=<binding> -DSIZE=<bytes>
#         -DFOLDER=<scratch folder> [-DEXTRA=<;-list of options>] [-DPIPE=ON]
#         -P expect_run_loopback.cmake
# With PIPE the input file comes through a pipe (--input NAME=/dev/stdin), whose size the tool
# learns only by reading it.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/out")
# Lines of a counter, so that every 5-byte stretch of the file differs from its neighbours.
set(text "")
set(index 0)
string(LENGTH "${text}" length)
while(length LESS SIZE)
  math(EXPR index "${index} + 1")
  string(APPEND text "${index}\n")
  string(LENGTH "${text}" length)
endwhile()
string(SUBSTRING "${text}" 0 ${SIZE} text)
file(WRITE "${FOLDER}/in.bin" "${text}")
if(PIPE)
  execute_process(
    COMMAND cat "${FOLDER}/in.bin"
    COMMAND "${EXECUTABLE}" run "${GRAPH}" --input "${NAME}=/dev/stdin" -o "${FOLDER}/out" ${EXTRA}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
else()
  execute_process(COMMAND "${EXECUTABLE}" run "${GRAPH}" --input "${NAME}=${FOLDER}/in.bin" -o
                          "${FOLDER}/out" ${EXTRA} RESULT_VARIABLE status OUTPUT_VARIABLE out
                          ERROR_VARIABLE err)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run exited ${status}:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${FOLDER}/in.bin"
                        "${FOLDER}/out/${NAME}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the output file differs from the input file")
endif()
