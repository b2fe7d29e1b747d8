# What each program prints, for the tests that run it, with the line ends it
# writes: '\n' as in the files of expected/, or on Windows CRLF, as its text
# streams write them. REGISTRU_OUTPUT_<program> is the text, and
# REGISTRU_EXPECTED_<program> a file that holds it: the source, or on
# Windows a copy made here, once.
foreach(program IN LISTS REGISTRU_PROGRAMS)
  set(REGISTRU_EXPECTED_${program} ${CMAKE_CURRENT_SOURCE_DIR}/expected/${program}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${REGISTRU_EXPECTED_${program}})
  file(READ ${REGISTRU_EXPECTED_${program}} REGISTRU_OUTPUT_${program})
  if(WIN32)
    string(REPLACE "\n" "\r\n" REGISTRU_OUTPUT_${program} "${REGISTRU_OUTPUT_${program}}")
    set(REGISTRU_EXPECTED_${program} ${CMAKE_CURRENT_BINARY_DIR}/${program}.crlf.txt)
    file(WRITE ${REGISTRU_EXPECTED_${program}} "${REGISTRU_OUTPUT_${program}}")
  endif()
endforeach()
