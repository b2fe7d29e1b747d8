# Under wine (a Windows build's emulator): the build starts wine and makes
# its prefix before it links the first test program, as test discovery
# runs each one then; wine.start starts it again before every test that
# needs wine, as the build's server may have ended since, or never started
# in a build tree that had its prefix already (tests that start wine side
# by side with no server running may fail to connect to the one they
# start); and wine.stop, which runs after every such test, ends the
# wine processes of the build's prefix, which wine would otherwise leave
# running for a while after the last program (wine_server.cmake).
if(REGISTRU_WINE_PREFIX)
  find_program(REGISTRU_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine REQUIRED)
  set(wine_server ${CMAKE_COMMAND} -DWINESERVER=${REGISTRU_WINESERVER}
    -DWINEPREFIX=${REGISTRU_WINE_PREFIX} -DWINEHOME=${REGISTRU_WINE_HOME})
  set(stamp ${PROJECT_BINARY_DIR}/wine-prefix.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${wine_server} -DACTION=start "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DSTAMP=${stamp} -P ${CMAKE_CURRENT_LIST_DIR}/wine_server.cmake
    COMMENT "Starting wine, with its prefix in ${REGISTRU_WINE_PREFIX}" VERBATIM)
  add_custom_target(wine_prefix DEPENDS ${stamp})
  string(REPLACE ";" "$<SEMICOLON>" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME wine.start
    COMMAND ${wine_server} -DACTION=start "-DEMULATOR=${emulator}"
      -DSTAMP=${PROJECT_BINARY_DIR}/wine-start.stamp
      -P ${CMAKE_CURRENT_LIST_DIR}/wine_server.cmake)
  set_tests_properties(wine.start PROPERTIES LABELS wine FIXTURES_SETUP wine)
  add_test(NAME wine.stop
    COMMAND ${wine_server} -DACTION=stop -P ${CMAKE_CURRENT_LIST_DIR}/wine_server.cmake)
  set_tests_properties(wine.stop PROPERTIES LABELS wine FIXTURES_CLEANUP wine)
endif()
