# Finds what the Python module needs: Python's interpreter and development files, and pybind11.
# Debian's pybind11 and numpy packages serve Debian's interpreter, so /usr/bin/python3 is taken
# when it exists and no interpreter was named (-DPython_EXECUTABLE=...); a pyenv or venv python
# first on PATH would otherwise be found, without numpy and perhaps of another version.
# Sets vorelk_python_found.

if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Interpreter the vorelk module is built for")
endif()
find_package(Python 3.8 COMPONENTS Interpreter Development.Module QUIET)
set(vorelk_python_found OFF)
if(Python_FOUND)
  find_package(pybind11 2.10 CONFIG QUIET)
  if(pybind11_FOUND)
    set(vorelk_python_found ON)
  endif()
endif()
