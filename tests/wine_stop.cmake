# Ends every wine process of the prefix WINEPREFIX through its server,
# WINESERVER, and waits until they have gone. No server running is no fault:
# then there is nothing to end.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINEPREFIX} ${WINESERVER} -k
  RESULT_VARIABLE killed ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINEPREFIX} ${WINESERVER} -w
  RESULT_VARIABLE waited)
if(NOT waited EQUAL 0)
  message(FATAL_ERROR "${WINESERVER} -w: ${waited}")
endif()
if(killed EQUAL 0)
  message(STATUS "ended the wine processes of ${WINEPREFIX}")
else()
  message(STATUS "no wine process of ${WINEPREFIX} was running")
endif()
