# Installs a build tree into a fresh prefix and imports vorelk from that prefix alone, with a
# layout built and a program verified to show that the installed extension works.
#
# cmake -DBINARY_DIR=<build> -DPREFIX=<prefix> -DPYTHON=<interpreter> -DPACKAGE_DIR=<dir>
#       [-DCONFIG=<config>] -P install.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
set(config)
if(CONFIG)
  set(config --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${PREFIX}" ${config}
                        OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()

set(script [=[
import pathlib, sys
import vorelk
from vorelk import runtime
prefix = pathlib.Path(sys.argv[1]).resolve()
assert prefix in pathlib.Path(vorelk.__file__).resolve().parents, vorelk.__file__
assert prefix in pathlib.Path(vorelk._vorelk.__file__).resolve().parents, vorelk._vorelk.__file__
stubs = {path.name for path in pathlib.Path(vorelk.__file__).parent.glob("*.pyi")}
assert stubs == {"__init__.pyi", "package.pyi", "compiler.pyi", "exchange.pyi", "runtime.pyi",
                 "device.pyi"}, stubs
graph = runtime.ExecutableGraph(host_outputs=[
    {"name": "out", "slices": [{"tile": 5, "tile_address": 0x53000, "file_offset": 0, "size": 256}]}])
transfer = runtime.build_host_layout(graph).outputs[0]
program = runtime.assemble_host_program(transfer, runtime.HostProgramRole.Complete)
runtime.verify_host_program(program, transfer, runtime.HostProgramRole.Complete)
print("imported", vorelk.__file__)
]=])
# Nothing of the build tree or the source tree on the path: only the prefix.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PREFIX}/${PACKAGE_DIR}" PYTHONNOUSERSITE=1
          "${PYTHON}" -I -c "import sys; sys.path.insert(0, sys.argv[2]); exec(sys.argv[3])"
          "${PREFIX}" "${PREFIX}/${PACKAGE_DIR}" "${script}"
  WORKING_DIRECTORY "${PREFIX}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "import vorelk from ${PREFIX}/${PACKAGE_DIR} failed (${status})")
endif()
