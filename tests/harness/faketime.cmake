# Debian's libfaketime, preloaded to fake the clock of a program: the host's,
# REGISTRU_HOST_FAKETIME, for the build tools, where it fakes the clock of
# date(1); and the target's, REGISTRU_TARGET_FAKETIME, for the programs,
# where they run here without an emulator, which a library preloaded on the
# host does not reach, and are not sanitized (AddressSanitizer must come
# first among the libraries). Each REGISTRU_*_FAKETIME_LEFT_OUT says why
# there is none.
registru_find_program(REGISTRU_FAKETIME faketime)
set(REGISTRU_HOST_FAKETIME "")
set(REGISTRU_HOST_FAKETIME_LEFT_OUT "faketime is not installed")
if(REGISTRU_FAKETIME)
  set(REGISTRU_HOST_FAKETIME_LEFT_OUT "no libfaketime fakes the clock of date(1) here")
  file(GLOB libraries /usr/lib/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1)
  foreach(library IN LISTS libraries)
    execute_process(COMMAND env LD_PRELOAD=${library} "FAKETIME=@2001-02-03 04:05:06" date +%Y
      OUTPUT_VARIABLE year OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(year STREQUAL "2001")
      set(REGISTRU_HOST_FAKETIME ${library})
      break()
    endif()
  endforeach()
endif()
set(REGISTRU_TARGET_FAKETIME "")
set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "")
if(WIN32)
  set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "a preloaded library does not reach a Windows program")
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "a library preloaded here does not reach a program "
    "under qemu-user")
elseif(REGISTRU_SANITIZE)
  set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "AddressSanitizer must come first among the libraries")
elseif(NOT REGISTRU_FAKETIME)
  set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "faketime is not installed")
else()
  unset(REGISTRU_TARGET_FAKETIME)
  find_file(REGISTRU_TARGET_FAKETIME libfaketime.so.1
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime NO_DEFAULT_PATH NO_CACHE)
  if(NOT REGISTRU_TARGET_FAKETIME)
    set(REGISTRU_TARGET_FAKETIME "")
    set(REGISTRU_TARGET_FAKETIME_LEFT_OUT "no libfaketime for ${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
endif()
string(CONCAT REGISTRU_TARGET_FAKETIME_LEFT_OUT ${REGISTRU_TARGET_FAKETIME_LEFT_OUT})
