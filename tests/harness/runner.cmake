# The one runner of the programs: program_run, the library that starts a
# program bounded, in a folder of its own, sealed where the system allows,
# and ends all it started (../e2e/program_run.h), which the end-to-end tests
# link for the target; and run_program, a program of it for the machine the
# tests run on, which the scripts run every command through (bounded.sh).
# REGISTRU_RUNNER is run_program's path.

# The library, for the target: on a POSIX system it starts the programs
# through the emulator, where the build has one: its words, as the items of
# a braced list.
set(e2e ${CMAKE_CURRENT_LIST_DIR}/../e2e)
if(WIN32)
  add_library(program_run OBJECT ${e2e}/program_run_windows.cpp
    ${e2e}/program_run_windows_bounds.cpp ${e2e}/program_run_windows_child.cpp
    ${e2e}/program_run_windows_streams.cpp)
else()
  set(program_runner "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(APPEND program_runner "\"${word}\",")
  endforeach()
  add_library(program_run OBJECT ${e2e}/program_run_posix.cpp ${e2e}/program_run_posix_bounds.cpp
    ${e2e}/program_run_posix_child.cpp ${e2e}/program_run_posix_seal.cpp
    ${e2e}/program_run_posix_streams.cpp ${e2e}/program_run_posix_terminal.cpp)
  target_compile_definitions(program_run PRIVATE "PROGRAM_RUNNER=${program_runner}")
endif()
target_include_directories(program_run PUBLIC ${e2e})
# Its sources one unit; on Windows one by one, as lint.windows reads each
# of them through the build's commands (../e2e/CMakeLists.txt).
if(WIN32)
  registru_test_target(program_run)
else()
  registru_test_target(program_run UNITY)
endif()

# The runner, for this machine: built of the library's very objects where
# the target is this machine; otherwise (a cross build, or Windows, whose
# scripts run the programs under wine from here) as a project of its own,
# with this machine's compiler (../e2e/host/), where anything runs at all:
# the target's programs, or this machine's tools on them (the static check's
# CPack, in a build whose programs do not run here).
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(run_program ${e2e}/run_program.cpp)
  target_link_libraries(run_program PRIVATE program_run)
  registru_test_target(run_program)
  set(REGISTRU_RUNNER $<TARGET_FILE:run_program>)
elseif(REGISTRU_RUN_LEFT_OUT STREQUAL "" OR "static" IN_LIST REGISTRU_CHECKS)
  include(ExternalProject)
  registru_find_program(REGISTRU_HOST_CXX c++)
  if(NOT REGISTRU_HOST_CXX)
    message(FATAL_ERROR "The tests run their programs through a runner built for this machine, "
      "and there is no c++ here to build it: install g++, or configure with -DBUILD_TESTING=OFF")
  endif()
  set(host ${CMAKE_CURRENT_BINARY_DIR}/runner)
  set(REGISTRU_RUNNER ${host}/run_program)
  # And the end-to-end tests' write_fails, on a target that is not Windows.
  if(WIN32)
    set(REGISTRU_HOST_WRITE_FAILS "")
  else()
    set(REGISTRU_HOST_WRITE_FAILS ${host}/write_fails)
  endif()
  ExternalProject_Add(run_program
    SOURCE_DIR ${e2e}/host
    BINARY_DIR ${host}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${REGISTRU_HOST_CXX} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      -DREGISTRU_WRITE_FAILS=$<NOT:$<BOOL:${WIN32}>>
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${host} --config Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${REGISTRU_RUNNER} ${REGISTRU_HOST_WRITE_FAILS}
    BUILD_ALWAYS ON)
endif()

# The programs that did not end within their time in this run of the suite,
# a mark each in REGISTRU_TIMED_OUT (program_run.h names them), which every
# later run of one, by the end-to-end tests or by the runner, finds and fails
# at once: so a program that hangs costs the bound once, not once a run. A
# fixture forgets them before the tests and after; where every test needs
# one already (wine's, or coverage's), that one, as a test takes one
# FIXTURES_REQUIRED alone (REGISTRU_TIMED_OUT_FIXTURE names the one it is).
# REGISTRU_TIMED_OUT_PROPERTIES, for each test that
# runs the programs, stand for REGISTRU_TEST_PROPERTIES, and name the runner
# too; under wine, whose prefix and server a sealed run would not reach, the
# runner leaves its runs unsealed.
set(REGISTRU_TIMED_OUT ${CMAKE_CURRENT_BINARY_DIR}/timed-out)
set(REGISTRU_TIMED_OUT_PROPERTIES ${REGISTRU_TEST_PROPERTIES})
set(REGISTRU_TIMED_OUT_FIXTURE timed_out)
list(FIND REGISTRU_TEST_PROPERTIES FIXTURES_REQUIRED at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 1")
  list(GET REGISTRU_TEST_PROPERTIES ${at} REGISTRU_TIMED_OUT_FIXTURE)
else()
  list(APPEND REGISTRU_TIMED_OUT_PROPERTIES FIXTURES_REQUIRED ${REGISTRU_TIMED_OUT_FIXTURE})
endif()
set(runner_environment REGISTRU_TIMED_OUT=set:${REGISTRU_TIMED_OUT})
if(DEFINED REGISTRU_RUNNER)
  list(APPEND runner_environment REGISTRU_RUNNER=set:${REGISTRU_RUNNER})
endif()
if(WIN32)
  list(APPEND runner_environment REGISTRU_RUNNER_UNSEALED=set:1)
endif()
# One item of the list, whose ';' stays when it is expanded into a call.
string(REPLACE ";" "\\;" runner_environment "${runner_environment}")
list(APPEND REGISTRU_TIMED_OUT_PROPERTIES ENVIRONMENT_MODIFICATION "${runner_environment}")
foreach(when before after)
  add_test(NAME timed_out.forget_${when} COMMAND ${CMAKE_COMMAND} -E rm -rf ${REGISTRU_TIMED_OUT})
endforeach()
set_tests_properties(timed_out.forget_before PROPERTIES LABELS harness FIXTURES_SETUP ${REGISTRU_TIMED_OUT_FIXTURE})
set_tests_properties(timed_out.forget_after PROPERTIES LABELS harness FIXTURES_CLEANUP ${REGISTRU_TIMED_OUT_FIXTURE})
