# The least program, and the checks weighed against it.

# The least C++ program that prints what registru prints, the way it prints
# it: the baseline that the syscalls, libcalls, symbols and instructions
# tests weigh the programs against, held to the programs' own warnings.
if("syscalls" IN_LIST REGISTRU_CHECKS OR "libcalls" IN_LIST REGISTRU_CHECKS
    OR "symbols" IN_LIST REGISTRU_CHECKS OR "bench" IN_LIST REGISTRU_CHECKS)
  add_executable(least_report ${CMAKE_CURRENT_LIST_DIR}/least_report.cpp)
  registru_program_target(least_report)
  # And linked as the static programs are (../../cmake/static.cmake), the
  # baseline of the syscalls and symbols tests of those, where the build
  # makes them.
  if(REGISTRU_STATIC_PROGRAMS)
    add_executable(least_report_static ${CMAKE_CURRENT_LIST_DIR}/least_report.cpp)
    registru_program_target(least_report_static)
    registru_static_link(least_report_static)
  endif()
endif()

# Registers CHECK.PROGRAM for each program, weighed against the
# least program by COMMAND WORK_DIR LEAST ENVIRONMENT PROGRAM (the syscalls
# and libcalls checks); with STATIC, CHECK.PROGRAM-static too for each static
# program, against the least program linked as it is; and for each row
# "FAULT|PATTERN..." of BAD, bad_programs.CHECK.FAULT, in which the check must
# fail bad_program run with FAULT, saying what each PATTERN matches.
function(registru_least_check check)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "COMMAND;BAD")
  set(least $<TARGET_FILE:least_report> ${REGISTRU_ENVIRONMENT_FILE})
  set(programs ${REGISTRU_PROGRAMS})
  if(arg_STATIC)
    list(APPEND programs ${REGISTRU_STATIC_PROGRAMS})
  endif()
  foreach(program IN LISTS programs)
    set(baseline ${least})
    if(program IN_LIST REGISTRU_STATIC_PROGRAMS)
      set(baseline $<TARGET_FILE:least_report_static> ${REGISTRU_ENVIRONMENT_FILE})
    endif()
    add_test(NAME ${check}.${program} COMMAND ${arg_COMMAND}
      ${CMAKE_CURRENT_BINARY_DIR}/work-${program} ${baseline} $<TARGET_FILE:${program}>)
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
