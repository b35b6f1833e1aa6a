# Helpers shared by the module CMakeLists files.

# Warnings are errors for the project's own targets only; consumers never see them.
function(vorelk_set_warnings target)
  target_compile_options(
    ${target}
    PRIVATE -Wall
            -Wextra
            -Wpedantic
            -Wconversion
            -Wsign-conversion
            -Werror)
  # g++ 12 reports -Wrestrict inside libstdc++'s own std::string concatenation once it is inlined
  # at -O3 (a known false positive of that release, fixed in 13); it flags no code of ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A library of this project: C++23, warnings as errors, public headers under include/,
# internal headers under src/, and a namespaced alias (vorelk::<alias>).
function(vorelk_add_library target alias)
  add_library(${target} ${ARGN})
  add_library(vorelk::${alias} ALIAS ${target})
  target_compile_features(${target} PUBLIC cxx_std_23)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(
    ${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  vorelk_set_warnings(${target})
endfunction()

# A GoogleTest executable of one module. Its tests may include the module's internal headers.
# Usage: vorelk_add_test(<target> SOURCES <files...> LIBRARIES <targets...>)
function(vorelk_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_features(${target} PRIVATE cxx_std_23)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  vorelk_set_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
