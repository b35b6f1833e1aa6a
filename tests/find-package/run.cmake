# Installs a vorelk build tree into a fresh prefix, checks what was installed, then configures,
# builds and runs the consumer project of this folder against that prefix with find_package.
#
# cmake -DVORELK_SOURCE_DIR=<src> -DVORELK_BINARY_DIR=<build> -DPREFIX=<prefix>
#       -DCONSUMER_BINARY_DIR=<dir> -DGENERATOR=<generator> [-DCONFIG=<config>]
#       [-DCXX_COMPILER=<path>] [-DCXX_FLAGS=<flags>] [-DVERSION=<version>]
#       -P run.cmake
# The build tree must be built: the install takes what it has.

cmake_minimum_required(VERSION 3.25)

foreach(variable VORELK_SOURCE_DIR VORELK_BINARY_DIR PREFIX CONSUMER_BINARY_DIR GENERATOR)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "run.cmake needs -D${variable}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# ---- Install ------------------------------------------------------------------------------

file(REMOVE_RECURSE "${PREFIX}" "${CONSUMER_BINARY_DIR}")
set(install_config)
set(test_config)
if(CONFIG)
  set(install_config --config "${CONFIG}")
  set(test_config -C "${CONFIG}")
endif()
run("${CMAKE_COMMAND}" --install "${VORELK_BINARY_DIR}" --prefix "${PREFIX}" ${install_config})

# ---- What was installed ---------------------------------------------------------------------

# The installed include tree is exactly the public headers of the five libraries.
set(expected_headers)
foreach(module vorelk-exchange vorelk-runtime vorelk-package vorelk-compiler vorelk-device)
  file(GLOB_RECURSE headers RELATIVE "${VORELK_SOURCE_DIR}/${module}/include"
       "${VORELK_SOURCE_DIR}/${module}/include/*")
  list(APPEND expected_headers ${headers})
endforeach()
file(GLOB_RECURSE installed_headers RELATIVE "${PREFIX}/include" "${PREFIX}/include/*")
list(SORT expected_headers)
list(SORT installed_headers)
if(NOT installed_headers STREQUAL expected_headers)
  message(FATAL_ERROR "installed headers:\n  ${installed_headers}\nexpected:\n  ${expected_headers}")
endif()
foreach(header IN ITEMS vorelk/exchange.hpp vorelk/runtime.hpp vorelk/package.hpp
                        vorelk/compiler.hpp vorelk/device.hpp)
  if(NOT header IN_LIST installed_headers)
    message(FATAL_ERROR "${header} is not installed")
  endif()
endforeach()

# No internal header of any module (src/, e.g. host_packet.hpp, checked.hpp) lies anywhere in
# the prefix, not even under another name's folder.
file(GLOB_RECURSE installed_files RELATIVE "${PREFIX}" "${PREFIX}/*")
set(installed_names)
foreach(file IN LISTS installed_files)
  cmake_path(GET file FILENAME name)
  list(APPEND installed_names ${name})
endforeach()
set(internal_names host_packet.hpp checked.hpp)
foreach(folder vorelk-exchange/src vorelk-runtime/src vorelk-runtime/benchmarks check-runner/src
               vorelk-device/src tools/hostx/src fuzz)
  file(GLOB_RECURSE internal_headers "${VORELK_SOURCE_DIR}/${folder}/*.hpp")
  foreach(header IN LISTS internal_headers)
    cmake_path(GET header FILENAME name)
    list(APPEND internal_names ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES internal_names)
foreach(name IN LISTS internal_names)
  if(name IN_LIST installed_names)
    message(FATAL_ERROR "internal header ${name} is installed")
  endif()
endforeach()

# The package files, and nothing in them that asks for the dependencies of the tests, the
# benchmarks or the tool.
file(GLOB_RECURSE package_files "${PREFIX}/*/cmake/vorelk/*.cmake")
set(package_names)
foreach(file IN LISTS package_files)
  cmake_path(GET file FILENAME name)
  list(APPEND package_names ${name})
  file(READ "${file}" text)
  foreach(dependency GTest gtest benchmark CLI11 nlohmann check_runner)
    string(FIND "${text}" "${dependency}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} mentions ${dependency}")
    endif()
  endforeach()
endforeach()
foreach(name vorelkConfig.cmake vorelkConfigVersion.cmake vorelkTargets.cmake)
  if(NOT name IN_LIST package_names)
    message(FATAL_ERROR "${name} is not installed under <prefix>/<libdir>/cmake/vorelk")
  endif()
endforeach()

# ---- The consumer ---------------------------------------------------------------------------

set(build_options "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DVORELK_EXPECTED_PREFIX=${PREFIX}")
if(CONFIG)
  list(APPEND build_options "-DCMAKE_BUILD_TYPE=${CONFIG}")
endif()
if(VERSION)
  list(APPEND build_options "-DVORELK_EXPECTED_VERSION=${VERSION}")
endif()
if(CXX_COMPILER)
  list(APPEND build_options "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
# The installed libraries were compiled with these flags (sanitizers, for one): the consumer
# needs them too to link.
if(CXX_FLAGS)
  list(APPEND build_options "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
endif()
cmake_path(GET CMAKE_CURRENT_LIST_FILE PARENT_PATH consumer_source_dir)
run("${CMAKE_CTEST_COMMAND}" --build-and-test "${consumer_source_dir}" "${CONSUMER_BINARY_DIR}"
    --build-generator "${GENERATOR}" ${test_config} --build-options ${build_options}
    --test-command consumer)
