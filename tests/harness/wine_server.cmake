# Starts or stops the wine server of the prefix WINEPREFIX, WINESERVER, and
# with it every wine process of that prefix. The server keeps its socket in
# a folder of its own under /tmp, which the prefix names (cmake/
# x86_64-w64-mingw32.cmake says why there).
#
# ACTION=start: starts a server that stays 30 s after the last wine process
# has ended, rather than wine's own 3 s, so that the test discovery of a build
# and the tests after it start wine once, not once a program; then makes the
# prefix, if it is new, with wineboot run through EMULATOR, and touches STAMP.
# A server already running is no fault: it is the one the programs use. Both
# run with files, not pipes, for their streams: wine's own processes, which
# outlive them, would hold a pipe open, and the build would wait on it.
# The wine programs' home folder WINEHOME, made here, must stay empty.
# ACTION=stop: ends every wine process of the prefix and waits until they
# have gone, and removes the server's folder, which wine leaves. No server
# running is no fault: then there is nothing to end.
# Then fails if WINEHOME holds anything, or cannot be read; what is there
# stays, for a look, until the folder is removed.
set(env ${CMAKE_COMMAND} -E env --unset=TMPDIR WINEPREFIX=${WINEPREFIX})
if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY ${WINEPREFIX} ${WINEHOME})
  execute_process(COMMAND ${env} ${WINESERVER} -p30
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${EMULATOR} wineboot --init
    INPUT_FILE /dev/null OUTPUT_FILE ${STAMP}.log ERROR_FILE ${STAMP}.log
    RESULT_VARIABLE booted)
  if(NOT booted EQUAL 0)
    file(READ ${STAMP}.log log)
    message(FATAL_ERROR "wineboot --init: ${booted}\n${log}")
  endif()
  file(TOUCH ${STAMP})
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${env} ${WINESERVER} -k RESULT_VARIABLE killed ERROR_QUIET)
  execute_process(COMMAND ${env} ${WINESERVER} -w RESULT_VARIABLE waited)
  if(NOT waited EQUAL 0)
    message(FATAL_ERROR "${WINESERVER} -w: ${waited}")
  endif()
  if(EXISTS ${WINEPREFIX}/wineserver)
    file(READ ${WINEPREFIX}/wineserver folder)
    if(folder MATCHES "^wine-[A-Za-z0-9]+$")
      file(REMOVE_RECURSE /tmp/${folder})
    endif()
  endif()
  if(killed EQUAL 0)
    message(STATUS "ended the wine processes of ${WINEPREFIX}")
  else()
    message(STATUS "no wine process of ${WINEPREFIX} was running")
  endif()
  if(NOT IS_DIRECTORY ${WINEHOME})
    message(FATAL_ERROR "wine's home folder ${WINEHOME} is not there to check")
  endif()
  file(GLOB left LIST_DIRECTORIES true RELATIVE ${WINEHOME} ${WINEHOME}/* ${WINEHOME}/.*)
  if(left)
    list(JOIN left " " left)
    message(FATAL_ERROR "wine wrote into its home folder ${WINEHOME}: ${left}")
  endif()
else()
  message(FATAL_ERROR "ACTION must be start or stop, not '${ACTION}'")
endif()
