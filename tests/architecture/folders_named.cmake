# docs/architecture.md names every folder of the repository and its job. This check keeps it true:
# every top-level folder, every module folder (one with a src/) and every folder below a module's
# src/ is named in the document as `NAME/` (a src/ folder by its path below src/), and every
# folder that the first column of one of its tables names exists.
# Usage: cmake -DSOURCE_DIR=<the source tree> -P folders_named.cmake

file(READ "${SOURCE_DIR}/docs/architecture.md" document)
set(missing "")
set(known "")

macro(expect_named name)
  string(FIND "${document}" "`${name}/`" at)
  if(at EQUAL -1)
    list(APPEND missing "${name}/")
  endif()
  list(APPEND known "${name}")
endmacro()

# Top-level folders, but for build trees and hidden folders other than .ci.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.ci")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry MATCHES "^build" AND NOT entry MATCHES
                                                                               "^\\.(git|cache)")
    expect_named("${entry}")
  endif()
endforeach()

# Module folders and the folders below their src/.
file(GLOB sources LIST_DIRECTORIES true "${SOURCE_DIR}/*/src" "${SOURCE_DIR}/tools/*/src")
foreach(src IN LISTS sources)
  get_filename_component(module "${src}" DIRECTORY)
  file(RELATIVE_PATH module_name "${SOURCE_DIR}" "${module}")
  expect_named("${module_name}")
  file(GLOB_RECURSE below LIST_DIRECTORIES true RELATIVE "${src}" "${src}/*")
  foreach(folder IN LISTS below)
    if(IS_DIRECTORY "${src}/${folder}")
      expect_named("${folder}")
    endif()
  endforeach()
endforeach()

# Every folder a table row starts with must be one of those.
set(stale "")
string(REGEX MATCHALL "\n\\| `[^`|]+/`" rows "${document}")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n\\| `([^`|]+)/`$" "\\1" folder "${row}")
  list(FIND known "${folder}" found)
  if(found EQUAL -1)
    list(APPEND stale "${folder}/")
  endif()
endforeach()

if(missing OR stale)
  list(JOIN missing ", " missing_text)
  list(JOIN stale ", " stale_text)
  message(FATAL_ERROR "docs/architecture.md is out of date with the folders of the source tree.\n"
                      "  folders it does not name: ${missing_text}\n"
                      "  folders its tables name that do not exist: ${stale_text}")
endif()
