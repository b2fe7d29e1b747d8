# The least program, and the checks weighed against it.

# The least C++ program that prints what registru prints, the way it prints
# it: the baseline that the syscalls, libcalls, symbols and instructions
# tests weigh the programs against, held to the programs' own warnings.
if("syscalls" IN_LIST REGISTRU_CHECKS OR "libcalls" IN_LIST REGISTRU_CHECKS
    OR "symbols" IN_LIST REGISTRU_CHECKS OR "bench" IN_LIST REGISTRU_CHECKS)
  add_executable(least_report ${CMAKE_CURRENT_LIST_DIR}/least_report.cpp)
  registru_program_target(least_report)
endif()

# Registers CHECK.PROGRAM for each program, weighed against the
# least program by COMMAND WORK_DIR LEAST ENVIRONMENT PROGRAM (the syscalls
# and libcalls checks); and for each row "FAULT|PATTERN..." of BAD,
# bad_programs.CHECK.FAULT, in which the check must fail bad_program run with
# FAULT, saying what each PATTERN matches.
function(registru_least_check check)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;BAD")
  set(least $<TARGET_FILE:least_report> ${REGISTRU_ENVIRONMENT_FILE})
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    add_test(NAME ${check}.${program} COMMAND ${arg_COMMAND}
      ${CMAKE_CURRENT_BINARY_DIR}/work-${program} ${least} $<TARGET_FILE:${program}>)
    set_tests_properties(${check}.${program} PROPERTIES LABELS ${check}
      ${REGISTRU_TIMED_OUT_PROPERTIES})
  endforeach()
  foreach(row IN LISTS arg_BAD)
    string(REPLACE "|" ";" row "${row}")
    list(POP_FRONT row fault)
    registru_bad_program_test(${check} ${fault} ${row} -- ${arg_COMMAND}
      ${CMAKE_CURRENT_BINARY_DIR}/bad-${fault}-work ${least} $<TARGET_FILE:bad_program> ${fault})
  endforeach()
endfunction()
