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
# This is the one place that says wine's environment: the tests run each
# program through CMAKE_CROSSCOMPILING_EMULATOR, and a user through the
# build's runner, BUILD_DIR/wine-run, written from cmake/wine-run.in when
# the build is configured:
#   BUILD_DIR/wine-run PROGRAM.exe [ARGUMENT...]
# It passes on all the program does, its streams, its status and its write
# errors, which a runner that is a CMake script cannot. Run as a script,
#   cmake -D REGISTRU_WINE_BUILD=DIR -P cmake/x86_64-w64-mingw32.cmake
# writes DIR/wine-run, whose prefix and home folder are in DIR.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT REGISTRU_WINE_BUILD)
    message(FATAL_ERROR "no folder to write wine-run into: -D REGISTRU_WINE_BUILD=DIR")
  endif()
  set(CMAKE_BINARY_DIR ${REGISTRU_WINE_BUILD})
endif()
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
find_program(REGISTRU_WINE NAMES wine wine64 PATHS /usr/lib/wine)
find_program(REGISTRU_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
if(REGISTRU_WINE AND REGISTRU_WINESERVER)
  set(REGISTRU_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(REGISTRU_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home)
  set(REGISTRU_WINE_ENV --unset=TMPDIR WINEPREFIX=${REGISTRU_WINE_PREFIX}
    HOME=${REGISTRU_WINE_HOME} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=)
  # Through env, not `cmake -E env`, which opens a pipe of its own where the
  # caller closed a standard stream, and passes it on in the stream's place.
  find_program(REGISTRU_ENV env REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REGISTRU_ENV} ${REGISTRU_WINE_ENV} ${REGISTRU_WINE})
  if(NOT in_try_compile)
    # Each word quoted for the POSIX shell; a word that is itself a list
    # (the emulator, given to wine_server.cmake) has its ';' as '\x1f'.
    string(ASCII 31 separator)
    function(registru_shell_words variable)
      set(words "")
      foreach(word IN LISTS ARGN)
        string(REPLACE "'" "'\\''" word "${word}")
        string(REPLACE "${separator}" ";" word "${word}")
        string(APPEND words " '${word}'")
      endforeach()
      string(STRIP "${words}" words)
      set(${variable} "${words}" PARENT_SCOPE)
    endfunction()
    set(stamp ${CMAKE_BINARY_DIR}/wine-run.stamp)
    string(REPLACE ";" "${separator}" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    cmake_path(SET server NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine_server.cmake)
    registru_shell_words(WINE_RUN_LOG ${CMAKE_BINARY_DIR}/wine-run.log)
    registru_shell_words(WINE_RUN_STAMP ${stamp})
    registru_shell_words(WINE_RUN_PROGRAM ${CMAKE_CROSSCOMPILING_EMULATOR})
    registru_shell_words(WINE_RUN_SERVER ${CMAKE_COMMAND} -DWINESERVER=${REGISTRU_WINESERVER}
      -DWINEPREFIX=${REGISTRU_WINE_PREFIX} -DWINEHOME=${REGISTRU_WINE_HOME} -DSTAMP=${stamp}
      -DEMULATOR=${emulator})
    registru_shell_words(WINE_RUN_SERVER_SCRIPT ${server})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endif()
elseif(CMAKE_SCRIPT_MODE_FILE)
  message(FATAL_ERROR "wine is not installed: install wine and wine64")
else()
  get_property(said GLOBAL PROPERTY REGISTRU_WINE_RUN_SAID)
  if(NOT in_try_compile AND NOT said)
    set_property(GLOBAL PROPERTY REGISTRU_WINE_RUN_SAID TRUE)
    message(STATUS "wine is not installed: this build writes no wine-run to run its programs "
      "here; install wine and wine64, then configure again")
  endif()
endif()
