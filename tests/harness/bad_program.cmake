# A program known to be bad, in the one way its argument names
# (bad_program.cpp), for each way the suite runs a program to fail.
add_executable(bad_program ${CMAKE_CURRENT_LIST_DIR}/bad_program.cpp)
registru_test_target(bad_program)
# Its symbols bound as they are first called, as a plain build binds them:
# it takes many more from the C library than the least program, and a
# hardened build's -z now (Debian's LDFLAGS) would bind them all at its
# start, which alone costs more than the instructions bound it must be
# weighed just past.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  target_link_options(bad_program PRIVATE LINKER:-z,lazy)
endif()
# Registers bad_programs.WAY.FAULT: the check that follows the patterns and
# `--` in ARGN fails bad_program run with FAULT, saying what each pattern
# matches (expect_failure.sh). Each argument is passed on as it
# is, an empty one too (a Linux program's file name suffix). Labelled with
# WAY too, the check it proves: a gate that leaves that check out leaves
# out what proves it.
function(registru_bad_program_test way fault)
  set(name bad_programs.${way}.${fault})
  set(words "")
  math(EXPR last "${ARGC} - 1")
  foreach(index RANGE 2 ${last})
    string(APPEND words " [==[${ARGV${index}}]==]")
  endforeach()
  cmake_language(EVAL CODE "add_test(NAME ${name} COMMAND bash \
    [==[${PROJECT_SOURCE_DIR}/tests/harness/expect_failure.sh]==] \
    [==[${CMAKE_CURRENT_BINARY_DIR}/bad-${fault}]==]${words})")
  set_tests_properties(${name} PROPERTIES LABELS "harness;${way}"
    ${REGISTRU_TIMED_OUT_PROPERTIES})
endfunction()
