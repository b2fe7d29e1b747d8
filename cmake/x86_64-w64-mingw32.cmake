# Windows on x86-64, built with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix,
# and its C compiler, which GoogleTest's own build asks for) and run here
# through wine. Every program links statically, so that each .exe runs alone
# on a Windows machine, with no MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# What objdump calls its programs, for the fma tests: not the ELF of the
# architecture's row.
set(REGISTRU_EXECUTABLE_FORMAT pei-x86-64)

# The tests run under wine, from Debian's wine package, or the loader that
# wine64 alone installs; the programs alone build without it. Its prefix, the
# C: drive and registry it makes on its first run, lives in the build tree,
# and so does its temporary folder, where its server keeps its socket and
# lock, which it never removes; the folder must exist before wine starts
# (tests/wine_server.cmake makes it). Its home folder is one of the build
# tree too, which must stay empty (wine.stop checks it), so that what wine
# would write into a home folder shows, and never lands in the user's. Its
# debug channels, which would write on the programs' standard error, are off;
# it does not offer to install .NET or a browser engine, which no program
# here needs, nor make menu entries and file types in the home folder for
# the programs of its prefix (winemenubuilder).
find_program(REGISTRU_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(REGISTRU_WINE)
  set(REGISTRU_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(REGISTRU_WINE_TMPDIR ${CMAKE_BINARY_DIR}/wine-tmp)
  set(REGISTRU_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${REGISTRU_WINE_PREFIX} TMPDIR=${REGISTRU_WINE_TMPDIR}
    HOME=${REGISTRU_WINE_HOME} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe= ${REGISTRU_WINE})
endif()
