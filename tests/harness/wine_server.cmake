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
# running is no fault: then there is nothing to end. wineserver -w returns
# as the server ends, which may be before the processes it killed have ended
# (wine 10 on a loaded machine): so each process of the prefix, known by its
# environment (WINEPREFIX, and WINELOADERNOEXEC, which wine sets in each it
# starts), is waited for until it has ended, and one still running once the
# server has gone, which wine was starting as it was ended, is killed.
# Then fails if WINEHOME holds anything, or cannot be read; what is there
# stays, for a look, until the folder is removed.
cmake_minimum_required(VERSION 3.25)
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
  find_program(grep grep REQUIRED)
  # The processes of the prefix that are running, as PID:START words, START
  # the time it started, which tells it from a later one of the same PID: in
  # `alive`, those whose environment says they are wine's of this prefix; in
  # `ending`, those of the list `known` still running, whose environment
  # cannot be read once they have begun to end.
  function(prefix_processes alive ending known)
    file(GLOB environments LIST_DIRECTORIES false /proc/[0-9]*/environ)
    set(ours "")
    if(environments)
      execute_process(COMMAND ${grep} -slzxF WINEPREFIX=${WINEPREFIX} ${environments}
        OUTPUT_VARIABLE ours OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REPLACE "\n" ";" ours "${ours}")
    endif()
    if(ours)
      execute_process(COMMAND ${grep} -slz ^WINELOADERNOEXEC= ${ours}
        OUTPUT_VARIABLE ours OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REGEX MATCHALL "[0-9]+" ours "${ours}")
    endif()
    set(pids ${ours})
    foreach(process IN LISTS known)
      string(REGEX REPLACE ":.*" "" pid "${process}")
      list(APPEND pids ${pid})
    endforeach()
    set(found_alive "")
    set(found_ending "")
    if(pids)
      list(REMOVE_DUPLICATES pids)
      list(TRANSFORM pids REPLACE "(.+)" "/proc/\\1/stat" OUTPUT_VARIABLE stats)
      execute_process(COMMAND ${grep} -sH "" ${stats} OUTPUT_VARIABLE lines)
      string(REPLACE "\n" ";" lines "${lines}")
      foreach(line IN LISTS lines)
        # The fields after the name, which ends at the last ')': the state
        # first (Z or X once it has ended), the start time the 20th.
        if(line MATCHES "^/proc/([0-9]+)/stat:.*\\) (.*)$")
          set(pid ${CMAKE_MATCH_1})
          string(REPLACE " " ";" fields "${CMAKE_MATCH_2}")
          list(GET fields 0 state)
          list(GET fields 19 start)
          set(process ${pid}:${start})
          if(state MATCHES "^[ZX]$")
          elseif(pid IN_LIST ours)
            list(APPEND found_alive ${process})
          elseif(process IN_LIST known)
            list(APPEND found_ending ${process})
          endif()
        endif()
      endforeach()
    endif()
    set(${alive} "${found_alive}" PARENT_SCOPE)
    set(${ending} "${found_ending}" PARENT_SCOPE)
  endfunction()
  prefix_processes(known ending "")
  execute_process(COMMAND ${env} ${WINESERVER} -k RESULT_VARIABLE killed ERROR_QUIET)
  execute_process(COMMAND ${env} ${WINESERVER} -w RESULT_VARIABLE waited)
  if(NOT waited EQUAL 0)
    message(FATAL_ERROR "${WINESERVER} -w: ${waited}")
  endif()
  string(TIMESTAMP deadline %s)
  math(EXPR deadline "${deadline} + 10")
  set(late "")
  while(TRUE)
    prefix_processes(alive ending "${known}")
    if(NOT alive AND NOT ending)
      break()
    endif()
    list(APPEND late ${alive} ${ending})
    list(APPEND known ${alive})
    list(REMOVE_DUPLICATES known)
    string(TIMESTAMP now %s)
    if(now GREATER deadline)
      message(FATAL_ERROR "wine's processes ${alive} ${ending} of ${WINEPREFIX} still run "
        "10 s after its server ended")
    endif()
    if(alive)
      list(TRANSFORM alive REPLACE ":.*" "" OUTPUT_VARIABLE pids)
      execute_process(COMMAND sh -c "kill -KILL \"$@\"" sh ${pids} ERROR_QUIET)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.01)
  endwhile()
  if(late)
    list(REMOVE_DUPLICATES late)
    message(STATUS "waited for wine's processes ${late} to end after its server")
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
