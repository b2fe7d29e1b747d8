# Fails, naming each, where the environment this test runs in holds a
# variable the suite does not name, or a home or temporary folder other than
# the build's own, HOME and TMPDIR: so the caller's GTEST_FILTER, LD_PRELOAD
# or FAKETIME, whatever its name, cannot reach a test (reset_environment.cmake).
# Usage: cmake -DHOME=DIR -DTMPDIR=DIR [-DNAMED=NAME;...] -P check_environment.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -E environment OUTPUT_VARIABLE lines)
string(REGEX MATCHALL "(^|\n)[^=\n]+=" names "${lines}")
set(named PATH HOME TMPDIR REGISTRU_CALLER_HOME REGISTRU_GTEST_FILTER ${NAMED})
set(wrong "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  string(REGEX REPLACE "=$" "" name "${name}")
  if(NOT name IN_LIST named)
    string(APPEND wrong "\n  ${name}, which the suite does not name")
  endif()
endforeach()
foreach(folder HOME TMPDIR)
  if(NOT "$ENV{${folder}}" STREQUAL "${${folder}}")
    string(APPEND wrong "\n  ${folder}=$ENV{${folder}}, not the build's ${${folder}}")
  endif()
endforeach()
if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "the tests' environment is not the suite's:${wrong}")
endif()
message(STATUS "the tests' environment is the suite's: ${names}")
