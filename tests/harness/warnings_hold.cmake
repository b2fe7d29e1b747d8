# Where warnings are errors (CMAKE_COMPILE_WARNING_AS_ERROR, as in every
# gate's preset), they stay errors whatever flags the caller adds: a -w, a
# -Wno-error or a -Wno-unused-variable in CXXFLAGS, CMAKE_CXX_FLAGS, a build
# type's flags or the compiler's own first argument (CXX="g++ -w") would
# otherwise let a warning in a source pass. Each probe below holds one
# warning that the house asks for (cmake/warnings.cmake); compiled with the
# flags every unit is, in their order, it must fail, or configure fails.
# Run as a script (cmake -P), given those variables with -D and the folder
# to probe in, WORK, it probes them alone, for the test that proves each
# probe fails a flag that silences it.
function(registru_warnings_hold)
  if(NOT CMAKE_COMPILE_WARNING_AS_ERROR OR NOT CMAKE_CXX_COMPILE_OPTIONS_WARNING_AS_ERROR)
    return()
  endif()
  set(probes -Wall -Wconversion -Wsign-conversion -Wold-style-cast)
  set(-Wall [[int main() { int unused = 0; return 0; }]])
  set(-Wconversion [[int main() { long long l = 3; int i = l; return i - 3; }]])
  set(-Wsign-conversion [[int main() { int i = -1; unsigned u = i; return u > 1 ? 0 : 1; }]])
  set(-Wold-style-cast [[int main() { double d = 1.5; return (int)d; }]])
  get_property(multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi AND NOT CMAKE_SCRIPT_MODE_FILE)
    set(configurations ${CMAKE_CONFIGURATION_TYPES})
  elseif(CMAKE_BUILD_TYPE)
    set(configurations ${CMAKE_BUILD_TYPE})
  else()
    # No build type: CMAKE_CXX_FLAGS alone (there are no CMAKE_CXX_FLAGS_NONE).
    set(configurations NONE)
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/warnings-hold)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(work ${WORK})
  endif()
  file(MAKE_DIRECTORY ${work})
  foreach(configuration IN LISTS configurations)
    string(TOUPPER "${configuration}" upper)
    separate_arguments(flags UNIX_COMMAND
      "${CMAKE_CXX_COMPILER_ARG1} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    foreach(warning IN LISTS probes)
      file(WRITE ${work}/probe.cpp "${${warning}}\n")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${REGISTRU_WARNINGS}
          ${CMAKE_CXX_COMPILE_OPTIONS_WARNING_AS_ERROR} -fsyntax-only ${work}/probe.cpp
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        string(REPLACE ";" " " given "${CMAKE_CXX_COMPILER};${flags}")
        message(FATAL_ERROR "A warning of ${warning} is not an error with the flags this build "
          "is given (${given}), though CMAKE_COMPILE_WARNING_AS_ERROR is "
          "on: take out the flag that silences it, or configure with "
          "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF")
      endif()
    endforeach()
  endforeach()
endfunction()
registru_warnings_hold()
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# The flags that silence each probe's warning alone, and the probe that must
# then fail: a build that still compiles with one of them fails this test.
foreach(row "w|-w|-Wall" "conversion|-Wno-error=conversion|-Wconversion"
    "sign_conversion|-Wno-error=sign-conversion|-Wsign-conversion"
    "old_style_cast|-Wno-error=old-style-cast|-Wold-style-cast")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 fault)
  list(GET row 1 flag)
  list(GET row 2 warning)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/bad-warnings-${fault})
  string(REPLACE ";" "$<SEMICOLON>" warnings "${REGISTRU_WARNINGS}")
  add_test(NAME bad_programs.warnings.${fault}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/expect_failure.sh ${work}
      "A warning of ${warning} is not an error" --
      ${CMAKE_COMMAND} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
      "-DCMAKE_CXX_COMPILE_OPTIONS_WARNING_AS_ERROR=${CMAKE_CXX_COMPILE_OPTIONS_WARNING_AS_ERROR}"
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${flag}"
      "-DREGISTRU_WARNINGS=${warnings}" -DWORK=${work}/probe -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(bad_programs.warnings.${fault} PROPERTIES LABELS harness)
endforeach()
