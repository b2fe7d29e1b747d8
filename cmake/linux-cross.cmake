# Linux on another architecture, REGISTRU_ARCHITECTURE (Debian's name, a row
# of architectures.cmake), built with Debian's cross compilers, g++-TRIPLET,
# and its programs run here as its row says: natively, or through qemu-user
# where it is installed (the tests need it; the programs alone do not), or
# not at all, where its row says why.
# Where its row takes GoogleTest from source, the build takes it from
# Debian's googletest package, /usr/src/googletest.
if(NOT REGISTRU_ARCHITECTURE)
  message(FATAL_ERROR "linux-cross.cmake: say which architecture with -DREGISTRU_ARCHITECTURE=NAME")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
if(NOT REGISTRU_ARCHITECTURE IN_LIST REGISTRU_ARCHITECTURES)
  message(FATAL_ERROR "linux-cross.cmake: REGISTRU_ARCHITECTURE=${REGISTRU_ARCHITECTURE} "
    "is not in architectures.cmake: ${REGISTRU_ARCHITECTURES}")
endif()
# The projects that CMake builds to try the compiler read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REGISTRU_ARCHITECTURE)

set(row REGISTRU_ARCHITECTURE_${REGISTRU_ARCHITECTURE})
set(CMAKE_SYSTEM_NAME Linux)
if(${row}_UNAME)
  set(CMAKE_SYSTEM_PROCESSOR ${${row}_UNAME})
else()
  set(CMAKE_SYSTEM_PROCESSOR ${REGISTRU_ARCHITECTURE})
endif()
# GoogleTest's own build enables C as well.
set(CMAKE_C_COMPILER ${${row}_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${${row}_TRIPLET}-g++)

set(run ${${row}_RUN})
if(NOT run STREQUAL "native" AND NOT run MATCHES "^none(;|$)")
  list(POP_FRONT run qemu)
  find_program(REGISTRU_QEMU_${REGISTRU_ARCHITECTURE} ${qemu})
  if(REGISTRU_QEMU_${REGISTRU_ARCHITECTURE})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${REGISTRU_QEMU_${REGISTRU_ARCHITECTURE}} ${run})
  endif()
endif()
if(${row}_GOOGLETEST STREQUAL "source")
  set(REGISTRU_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "")
endif()
unset(row)
unset(run)
