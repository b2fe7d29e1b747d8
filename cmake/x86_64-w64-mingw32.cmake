# Windows on x86-64, built with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix,
# and its C compiler, which GoogleTest's own build asks for) and run here
# through wine. Every program links statically, so that each .exe runs alone
# on a Windows machine, with no MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# What objdump calls its programs, for the fma tests: not the ELF of the
# architecture's row.
set(REGISTRU_EXECUTABLE_FORMAT pei-x86-64)

# The tests run under wine, from Debian's wine package, or the loader that
# wine64 alone installs; the programs alone build without it. Its prefix, the
# C: drive and registry it makes on its first run, lives in the build tree.
# It runs with no TMPDIR, which Debian's wine 10 aborts on whatever its
# value: its server keeps its socket and lock in a folder of its own under
# /tmp, which the prefix names and wine never removes, and which ending the
# server removes (tests/harness/wine_server.cmake). Its home folder is one of the
# build tree, which must stay empty (wine.stop checks it), so that what wine
# would write into a home folder shows, and never lands in the user's. Its
# debug channels, which would write on the programs' standard error, are off;
# it does not offer to install .NET or a browser engine, which no program
# here needs, nor make menu entries and file types in the home folder for
# the programs of its prefix (winemenubuilder).
# This is the one place that says wine's environment: run as a script,
#   cmake -D REGISTRU_WINE_BUILD=BUILD_DIR -P cmake/x86_64-w64-mingw32.cmake PROGRAM.exe [ARGS...]
# runs PROGRAM as a build in BUILD_DIR runs its tests, with wine's folders
# in BUILD_DIR, and then ends wine's server; it fails with the program.
if(CMAKE_SCRIPT_MODE_FILE)
  set(CMAKE_BINARY_DIR ${REGISTRU_WINE_BUILD})
endif()
find_program(REGISTRU_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(REGISTRU_WINE)
  set(REGISTRU_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(REGISTRU_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home)
  set(REGISTRU_WINE_ENV --unset=TMPDIR WINEPREFIX=${REGISTRU_WINE_PREFIX}
    HOME=${REGISTRU_WINE_HOME} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${REGISTRU_WINE_ENV} ${REGISTRU_WINE})
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT REGISTRU_WINE OR NOT IS_DIRECTORY "${REGISTRU_WINE_BUILD}")
    message(FATAL_ERROR "wine not found, or no folder REGISTRU_WINE_BUILD='${REGISTRU_WINE_BUILD}'")
  endif()
  find_program(REGISTRU_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine REQUIRED)
  # The command follows the script's name, which follows -P.
  set(command "")
  set(after -P)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE 1 ${last})
    if(after STREQUAL "")
      list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(after STREQUAL "script")
      set(after "")
    elseif("${CMAKE_ARGV${i}}" STREQUAL "-P")
      set(after script)
    endif()
  endforeach()
  if(NOT command)
    message(FATAL_ERROR "no program to run under wine after the script's name")
  endif()
  file(MAKE_DIRECTORY ${REGISTRU_WINE_HOME})
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${command} RESULT_VARIABLE status)
  # Wine's processes ended, its server's folder removed, as after the tests.
  execute_process(COMMAND ${CMAKE_COMMAND} -DACTION=stop -DWINESERVER=${REGISTRU_WINESERVER}
    -DWINEPREFIX=${REGISTRU_WINE_PREFIX} -DWINEHOME=${REGISTRU_WINE_HOME}
    -P ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine_server.cmake
    OUTPUT_QUIET RESULT_VARIABLE stopped)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command}: ${status}")
  elseif(NOT stopped EQUAL 0)
    message(FATAL_ERROR "ending wine's processes of ${REGISTRU_WINE_PREFIX} failed")
  endif()
endif()
