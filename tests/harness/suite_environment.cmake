# Every test runs in the suite's environment, not the caller's: CTest, as it
# reads the tests of each folder and before it runs any, drops every
# variable but PATH, and gives HOME and TMPDIR folders of the build's own
# (reset_environment.cmake says what it keeps). So a GTEST_FILTER, an
# LD_PRELOAD or a FAKETIME of the caller reaches no test, whatever CTest's
# version: it needs neither TEST_LAUNCHER (CMake 3.29) nor an emulator,
# which CMake 3.28 and later give only to a cross build's tests. GoogleTest
# programs are asked for their cases by CTest too (PRE_TEST), in that
# environment, rather than by the build in the caller's.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(REGISTRU_TEST_HOME ${PROJECT_BINARY_DIR}/test-home)
set(REGISTRU_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)

# Makes every folder of the build that has tests reset the environment
# first, before any other file CTest reads there (GoogleTest's cases): so
# that `ctest --test-dir` of one folder does too.
function(registru_suite_environment)
  set(file ${PROJECT_BINARY_DIR}/reset-environment.cmake)
  file(CONFIGURE OUTPUT ${file} CONTENT "\
set(REGISTRU_CMAKE [==[${CMAKE_COMMAND}]==])
set(REGISTRU_TEST_HOME [==[${REGISTRU_TEST_HOME}]==])
set(REGISTRU_TEST_TMPDIR [==[${REGISTRU_TEST_TMPDIR}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/reset_environment.cmake]==])
")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(includes DIRECTORY ${folder} PROPERTY TEST_INCLUDE_FILES)
    set_property(DIRECTORY ${folder} PROPERTY TEST_INCLUDE_FILES ${file} ${includes})
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
endfunction()

# The environment of a test is the suite's (check_environment.cmake), in the
# test of its own, with the variable its fixture sets; and the check fails
# an environment with a variable more, or another home or temporary folder
# (expect_failure.sh, a shell, adds the three it sets itself, which the run
# takes away).
function(registru_check_environment)
  set(check ${CMAKE_COMMAND} -DHOME=${REGISTRU_TEST_HOME} -DTMPDIR=${REGISTRU_TEST_TMPDIR})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_environment.cmake)
  add_test(NAME harness.environment COMMAND ${check}
    "-DNAMED=REGISTRU_TIMED_OUT;REGISTRU_RUNNER;REGISTRU_RUNNER_UNSEALED" -P ${script})
  set_tests_properties(harness.environment PROPERTIES LABELS harness
    ${REGISTRU_TIMED_OUT_PROPERTIES})
  foreach(variable GTEST_FILTER=ClientiTest.* LD_PRELOAD= HOME=/ TMPDIR=/tmp)
    string(REGEX REPLACE "=.*" "" name "${variable}")
    add_test(NAME bad_programs.environment.${name}
      COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expect_failure.sh
        ${CMAKE_CURRENT_BINARY_DIR}/bad-environment-${name}
        " ${name}(, which the suite does not name|=.*, not the build's)" --
        ${CMAKE_COMMAND} -E env --unset=PWD --unset=SHLVL --unset=_ ${variable} ${check}
        -P ${script})
    set_tests_properties(bad_programs.environment.${name} PROPERTIES LABELS harness)
  endforeach()
endfunction()

# The caller's home left as it was: stamped before the tests that run
# programs, and looked at after them (home_unchanged.sh), with `fixture`,
# the one they need.
function(registru_home_unchanged fixture)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/home_unchanged.sh)
  set(stamp ${PROJECT_BINARY_DIR}/home.stamp)
  add_test(NAME home.before COMMAND bash ${script} before ${stamp})
  set_tests_properties(home.before PROPERTIES LABELS harness FIXTURES_SETUP ${fixture})
  add_test(NAME home.unchanged COMMAND bash ${script} after ${stamp} ${PROJECT_BINARY_DIR})
  set_tests_properties(home.unchanged PROPERTIES LABELS harness FIXTURES_CLEANUP ${fixture})
  # And it fails a home written after the stamp, at its top or in a folder
  # of what programs keep for a user.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/bad-home)
  foreach(written .registru .cache/debuginfod_client .local/state/registru)
    string(REGEX REPLACE "[/.]+" "_" name "${written}")
    add_test(NAME bad_programs.home${name} COMMAND bash
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expect_failure.sh ${work}${name}
      "was written during the tests" "/${written}$" -- bash -c [==[
        set -e
        export REGISTRU_CALLER_HOME=$1/home
        mkdir -p "$REGISTRU_CALLER_HOME/.cache" "$REGISTRU_CALLER_HOME/.local/state"
        bash "$2" before "$1/stamp"
        sleep 0.05
        mkdir "$REGISTRU_CALLER_HOME/$3"
        bash "$2" after "$1/stamp" "$1/build"]==] _ ${work}${name}/run ${script} ${written})
    set_tests_properties(bad_programs.home${name} PROPERTIES LABELS harness)
  endforeach()
endfunction()
