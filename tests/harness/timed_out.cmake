# The programs that did not end within their time in this run of the suite,
# a file each in REGISTRU_TIMED_OUT, which every later run of one, by the
# end-to-end tests or by the scripts (bounded.sh), finds and fails
# at once: so a program that hangs costs the bound once, not once a run. A
# fixture forgets them before the tests and after; where every test needs
# one already (wine's, or coverage's), that one, as a test takes one
# FIXTURES_REQUIRED alone. REGISTRU_TIMED_OUT_PROPERTIES, for each test that
# runs the programs, stand for REGISTRU_TEST_PROPERTIES.
set(REGISTRU_TIMED_OUT ${CMAKE_CURRENT_BINARY_DIR}/timed-out)
set(REGISTRU_TIMED_OUT_PROPERTIES ${REGISTRU_TEST_PROPERTIES})
set(fixture timed_out)
list(FIND REGISTRU_TEST_PROPERTIES FIXTURES_REQUIRED at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 1")
  list(GET REGISTRU_TEST_PROPERTIES ${at} fixture)
else()
  list(APPEND REGISTRU_TIMED_OUT_PROPERTIES FIXTURES_REQUIRED ${fixture})
endif()
list(APPEND REGISTRU_TIMED_OUT_PROPERTIES
  ENVIRONMENT_MODIFICATION REGISTRU_TIMED_OUT=set:${REGISTRU_TIMED_OUT})
foreach(when before after)
  add_test(NAME timed_out.forget_${when} COMMAND ${CMAKE_COMMAND} -E rm -rf ${REGISTRU_TIMED_OUT})
endforeach()
set_tests_properties(timed_out.forget_before PROPERTIES LABELS harness FIXTURES_SETUP ${fixture})
set_tests_properties(timed_out.forget_after PROPERTIES LABELS harness FIXTURES_CLEANUP ${fixture})
