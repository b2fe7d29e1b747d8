# GoogleTest, and how a GoogleTest program's tests are registered.

# GoogleTest, installed, or built here for the target from its source where
# there is no library for the target to find (Debian's googletest package
# puts the source at /usr/src/googletest).
set(REGISTRU_GOOGLETEST_SOURCE "" CACHE PATH
  "GoogleTest's source, to build it for the target instead of finding it installed")
if(REGISTRU_GOOGLETEST_SOURCE)
  set(BUILD_GMOCK OFF CACHE BOOL "")
  set(INSTALL_GTEST OFF CACHE BOOL "")
  add_subdirectory(${REGISTRU_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  # It defines GTest::gtest_main itself. Built without optimisation or debug
  # information, its one large unit, the longest step of such a build, takes
  # much less time (HACKING.md, CI's time).
  foreach(target gtest gtest_main)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    target_compile_options(${target} PRIVATE -O0 -g0)
  endforeach()
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install libgtest-dev, "
      "or configure with -DBUILD_TESTING=OFF to build the programs alone")
  endif()
endif()
include(GoogleTest)

# Registers the tests of the GoogleTest program `target` with `label`: each
# a test of its own, as test discovery finds them when the program is built.
# Where the program runs through an emulator, which takes longer to start than
# most of its tests take to run, it is one test instead, that runs them all
# in one process, and names each that fails; under wine, once the build has
# made wine's prefix. Where nothing runs, the program is built alone.
# PROPERTIES, if given, stand for REGISTRU_TEST_PROPERTIES.
function(registru_gtest target label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" PROPERTIES)
  if(NOT DEFINED arg_PROPERTIES)
    set(arg_PROPERTIES ${REGISTRU_TEST_PROPERTIES})
  endif()
  if(REGISTRU_WINE_PREFIX)
    add_dependencies(${target} wine_prefix)
  endif()
  if(NOT REGISTRU_RUN_LEFT_OUT STREQUAL "")
    registru_leave_out(${label} "built, not run: ${REGISTRU_RUN_LEFT_OUT}" CONTINUE)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} ${arg_PROPERTIES})
  elseif(REGISTRU_STRICT)
    # A case is counted skipped only where it was left out by design
    # (gtest_main.cpp marks it so); one skipped otherwise fails.
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} ${arg_PROPERTIES}
      SKIP_REGULAR_EXPRESSION REGISTRU_LEFT_OUT_BY_DESIGN)
  else()
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} ${arg_PROPERTIES})
  endif()
endfunction()
