# Installs the module as a user does, offline: a venv with the system's site packages made by the
# interpreter the module is built for, `pip install --no-build-isolation` of the source tree, a
# layout built and a program verified from the venv, `pip wheel` of the same tree, then
# `pip uninstall`, after which nothing of vorelk is left in the venv. The CMake build that pip
# runs is kept in FOLDER, so that the wheel's build is incremental.
#
# cmake -DSOURCE_DIR=<source> -DFOLDER=<folder> -DPYTHON=<interpreter> -DVERSION=<version>
#       -P pip_install.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/wheels")
set(venv "${FOLDER}/venv")
# Nothing from the environment that would lead pip or Python elsewhere: no index (pip must work
# offline), no cache outside the folder, no PYTHONPATH.
set(clean_environment
    "${CMAKE_COMMAND}" -E env --unset=PYTHONPATH --unset=PIP_INDEX_URL --unset=PIP_EXTRA_INDEX_URL
    PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONNOUSERSITE=1)

function(step what)
  execute_process(COMMAND ${clean_environment} ${ARGN} WORKING_DIRECTORY "${FOLDER}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status})")
  endif()
endfunction()

step("python -m venv" "${PYTHON}" -m venv --system-site-packages "${venv}")
step("pip install ." "${venv}/bin/pip" install --no-build-isolation --config-settings
     "build-dir=${FOLDER}/build" "${SOURCE_DIR}")

set(script [=[
import importlib.metadata, pathlib, sys
import vorelk
from vorelk import runtime
venv = pathlib.Path(sys.argv[1]).resolve()
package = pathlib.Path(vorelk.__file__).resolve().parent
assert venv in package.parents, vorelk.__file__
assert venv in pathlib.Path(vorelk._vorelk.__file__).resolve().parents, vorelk._vorelk.__file__
assert importlib.metadata.version("vorelk") == sys.argv[2], importlib.metadata.version("vorelk")
files = {path.name for path in package.iterdir() if path.name != "__pycache__"}
assert files - {pathlib.Path(vorelk._vorelk.__file__).name} == {
    "__init__.py", "__init__.pyi", "package.pyi", "compiler.pyi", "exchange.pyi", "runtime.pyi",
    "device.pyi", "py.typed"}, files
graph = runtime.ExecutableGraph(host_outputs=[
    {"name": "out", "slices": [{"tile": 5, "tile_address": 0x53000, "file_offset": 0, "size": 256}]}])
transfer = runtime.build_host_layout(graph).outputs[0]
program = runtime.assemble_host_program(transfer, runtime.HostProgramRole.Complete)
runtime.verify_host_program(program, transfer, runtime.HostProgramRole.Complete)
print("imported", vorelk.__file__)
]=])
step("import vorelk from the venv" "${venv}/bin/python" -c "${script}" "${venv}" "${VERSION}")

step("pip wheel ." "${venv}/bin/pip" wheel --no-build-isolation --no-deps --config-settings
     "build-dir=${FOLDER}/build" --wheel-dir "${FOLDER}/wheels" "${SOURCE_DIR}")
file(GLOB wheels "${FOLDER}/wheels/vorelk-${VERSION}-*.whl")
list(LENGTH wheels count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "pip wheel made ${count} wheels of vorelk ${VERSION}: ${wheels}")
endif()

step("pip uninstall" "${venv}/bin/pip" uninstall --yes vorelk)
set(gone [=[
import importlib.util, pathlib, sys
assert importlib.util.find_spec("vorelk") is None, importlib.util.find_spec("vorelk")
left = [str(path) for path in pathlib.Path(sys.argv[1]).glob("lib/python*/site-packages/vorelk*")]
assert not left, left
]=])
step("vorelk gone after pip uninstall" "${venv}/bin/python" -c "${gone}" "${venv}")
