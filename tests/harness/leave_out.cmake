# Which checks a build leaves out, and why: the reasons that several checks
# share, and registru_leave_out, through which every leave-out goes.

# Why nothing of a build runs here, where its row says (RUN none): its tests
# are built, and those that run its programs are not registered.
set(REGISTRU_RUN_LEFT_OUT "")
if(REGISTRU_ARCH_RUN MATCHES "^none;(.+)")
  set(REGISTRU_RUN_LEFT_OUT "${CMAKE_MATCH_1} (${REGISTRU_ARCH} cannot run here)")
endif()
# The tests of a build whose programs this machine runs only through an
# emulator need it: qemu-user, or wine for Windows.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND REGISTRU_RUN_LEFT_OUT STREQUAL ""
    AND (WIN32 OR NOT REGISTRU_ARCH_RUN STREQUAL "native"))
  message(FATAL_ERROR "The tests of this build run here through an emulator, which is not "
    "installed (qemu-user, or wine for Windows): install it, or configure with "
    "-DBUILD_TESTING=OFF to build the programs alone")
endif()

# Why the checks that run the programs under a tool of this machine (strace,
# valgrind, a library-call trace) are left out, or empty where they are not:
# a cross build's programs such a tool would see only through the emulator,
# and the runtimes of a sanitized or coverage build open files and make calls
# of their own.
if(CMAKE_CROSSCOMPILING)
  set(REGISTRU_AS_BUILT_LEFT_OUT "the build is a cross build")
elseif(REGISTRU_SANITIZE)
  set(REGISTRU_AS_BUILT_LEFT_OUT "the build is sanitized")
elseif(REGISTRU_COVERAGE)
  set(REGISTRU_AS_BUILT_LEFT_OUT "the build is instrumented for coverage")
else()
  set(REGISTRU_AS_BUILT_LEFT_OUT "")
endif()
# And why the valgrind and instructions tests are: valgrind besides runs only
# programs of this machine's own architecture (for a native -m32 build on
# x86-64 it would need libc6-dbg:i386).
registru_find_program(VALGRIND valgrind)
registru_host_architecture(host_arch)
set(REGISTRU_VALGRIND_LEFT_OUT "${REGISTRU_AS_BUILT_LEFT_OUT}")
if(NOT VALGRIND)
  set(REGISTRU_VALGRIND_LEFT_OUT "valgrind is not installed")
elseif(NOT REGISTRU_VALGRIND_LEFT_OUT STREQUAL "")
elseif(NOT REGISTRU_ARCH)
  set(REGISTRU_VALGRIND_LEFT_OUT "the build's architecture is not in cmake/architectures.cmake")
elseif(NOT host_arch)
  set(REGISTRU_VALGRIND_LEFT_OUT "no row of cmake/architectures.cmake has this machine's "
    "UNAME, ${CMAKE_HOST_SYSTEM_PROCESSOR}")
elseif(NOT REGISTRU_ARCH STREQUAL host_arch)
  set(REGISTRU_VALGRIND_LEFT_OUT "the build is for ${REGISTRU_ARCH}, not for this machine's "
    "${host_arch}")
endif()
string(CONCAT REGISTRU_VALGRIND_LEFT_OUT ${REGISTRU_VALGRIND_LEFT_OUT})

# registru_leave_out(CHECK REASON [CONTINUE]): where REASON is not empty,
# says on configure that the CHECK tests are not registered, or not run in
# full, and why, and leaves the folder that registers them: a macro, so that
# its return() is the folder's; with CONTINUE, the folder goes on. A strict
# build (REGISTRU_STRICT, which CI's presets set) fails to configure instead,
# naming every such check at once, but for the checks that its preset leaves
# out by design (REGISTRU_LEFT_OUT_BY_DESIGN), so that a gate fails rather
# than shrinks.
set(REGISTRU_STRICT OFF CACHE BOOL
  "Fail to configure where a check is left out that REGISTRU_LEFT_OUT_BY_DESIGN does not name")
set(REGISTRU_LEFT_OUT_BY_DESIGN "" CACHE STRING
  "The checks that a strict build may leave out, each as registru_leave_out names it")
macro(registru_leave_out check reason)
  if(NOT "${reason}" STREQUAL "")
    if(REGISTRU_STRICT AND NOT "${check}" IN_LIST REGISTRU_LEFT_OUT_BY_DESIGN)
      message(SEND_ERROR "The ${check} tests are left out: ${reason}; this build is strict "
        "(REGISTRU_STRICT), and REGISTRU_LEFT_OUT_BY_DESIGN does not name ${check}: give it "
        "what it lacks, or configure with -DREGISTRU_STRICT=OFF to leave them out")
    else()
      message(STATUS "The ${check} tests are left out: ${reason}")
    endif()
    if(NOT "${ARGN}" STREQUAL "CONTINUE")
      return()
    endif()
  endif()
endmacro()
