# Run by CTest as it reads the tests (a TEST_INCLUDE_FILES of every folder
# that has tests), before any test starts or any GoogleTest program is asked
# for its cases: CTest's own environment, which every test inherits, becomes
# the suite's. Nothing of the caller's is kept but PATH, where the tools
# are; every other variable (GTEST_*, LD_PRELOAD, FAKETIME, MALLOC_*, a
# locale, an exported shell function, ...) is dropped, whatever its name.
# HOME and TMPDIR are the build's own folders, so that nothing a test starts
# writes the caller's; the caller's home is kept as REGISTRU_CALLER_HOME for
# the test that checks it is left as it was. REGISTRU_GTEST_FILTER, the one
# way to narrow a GoogleTest program that is one test (harness/gtest_main.cpp),
# is kept.
#
# Read by CTest under the policies of no version, it uses none (IN_LIST).
# Given, by the file that includes it: REGISTRU_CMAKE (cmake(1), to list the
# environment), REGISTRU_TEST_HOME and REGISTRU_TEST_TMPDIR. Run again, as
# each folder's tests are read, it changes nothing more.
if(NOT DEFINED ENV{REGISTRU_CALLER_HOME})
  set(ENV{REGISTRU_CALLER_HOME} "$ENV{HOME}")
endif()
set(kept PATH REGISTRU_CALLER_HOME REGISTRU_GTEST_FILTER)
# A variable's value may run over lines; each name starts a line, and a
# line of a value that looks like one names a variable to drop that is not
# there.
execute_process(COMMAND ${REGISTRU_CMAKE} -E environment OUTPUT_VARIABLE lines RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the environment: ${REGISTRU_CMAKE} -E environment: ${status}")
endif()
string(REGEX MATCHALL "(^|\n)[^=\n]+" names "${lines}")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  list(FIND kept "${name}" at)
  if(at EQUAL -1)
    unset(ENV{${name}})
  endif()
endforeach()
file(MAKE_DIRECTORY "${REGISTRU_TEST_HOME}" "${REGISTRU_TEST_TMPDIR}")
set(ENV{HOME} "${REGISTRU_TEST_HOME}")
set(ENV{TMPDIR} "${REGISTRU_TEST_TMPDIR}")
