# Helpers shared by the module CMakeLists files.

include(GNUInstallDirs)

# The warnings of the project's own targets, errors when VORELK_WARNINGS_AS_ERRORS is on (by
# default only when vorelk is the top-level project); consumers never see them.
function(vorelk_set_warnings target)
  target_compile_options(
    ${target}
    PRIVATE -Wall
            -Wextra
            -Wpedantic
            -Wconversion
            -Wsign-conversion)
  if(VORELK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 reports -Wrestrict inside libstdc++'s own std::string concatenation once it is inlined
  # at -O3 (a known false positive of that release, fixed in 13); it flags no code of ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# The headers that every module's sources share and no public header includes (the one idiom that
# passes an error on): on the include path of each target of this project, never installed.
set(VORELK_SUPPORT_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/../support/include")
function(vorelk_use_support target)
  target_include_directories(${target} PRIVATE ${VORELK_SUPPORT_INCLUDE_DIR})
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
  vorelk_use_support(${target})
  vorelk_set_warnings(${target})
endfunction()

# A GoogleTest executable of one module. Its tests may include the module's internal headers, and
# carry the CTest labels given (e.g. `threads`, which the tsan preset selects).
# Usage: vorelk_add_test(<target> SOURCES <files...> LIBRARIES <targets...> [LABELS <labels...>])
function(vorelk_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_features(${target} PRIVATE cxx_std_23)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src)
  vorelk_use_support(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  vorelk_set_warnings(${target})
  if(ARG_LABELS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Makes a library part of the installed package: after find_package(vorelk) it is imported as
# vorelk::<export_name>, the same name as its alias in the build tree, with its public headers
# under the installed include directory. The public headers (include/vorelk/...) and the library
# are installed only when VORELK_INSTALL is on; the internal headers under src/ never are.
# Usage, in the module's CMakeLists: vorelk_export_library(<target> <export_name>)
function(vorelk_export_library target export_name)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(VORELK_INSTALL)
    install(
      TARGETS ${target}
      EXPORT vorelkTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(
      DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/vorelk
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      FILES_MATCHING
      PATTERN "*.hpp")
  endif()
endfunction()

# Installs the package files of the libraries given to vorelk_export_library: the exported
# targets (namespace vorelk::) and vorelkConfig.cmake with its version file, so that
# find_package(vorelk CONFIG) finds them under <prefix>/<libdir>/cmake/vorelk. The package needs
# nothing but the standard library: none of the test, benchmark or tool dependencies.
function(vorelk_install_package)
  include(CMakePackageConfigHelpers)
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorelk)
  install(
    EXPORT vorelkTargets
    NAMESPACE vorelk::
    FILE vorelkTargets.cmake
    DESTINATION ${config_dir})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/vorelkConfig.cmake.in ${PROJECT_BINARY_DIR}/vorelkConfig.cmake
    INSTALL_DESTINATION ${config_dir})
  # Before 1.0 a minor release may change the interface, so only the same minor version matches.
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/vorelkConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/vorelkConfig.cmake
                ${PROJECT_BINARY_DIR}/vorelkConfigVersion.cmake DESTINATION ${config_dir})
endfunction()
