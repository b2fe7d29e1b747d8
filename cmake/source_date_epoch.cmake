# Sets SOURCE_DATE_EPOCH, for this CMake process and the tools it starts, to
# the time of the last commit of REGISTRU_SOURCE_DIR, unless it is set
# already. CPack takes the times of the files it packs from it, and
# MinGW-w64's strip writes it into an .exe in place of the current time, so
# that two packages of one commit are the same bytes. A source tree without
# its git history, or with no git installed, leaves it unset: the packages
# then carry the time they are made, unless the caller sets it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${REGISTRU_SOURCE_DIR}/.git")
  find_program(REGISTRU_GIT git)
  if(REGISTRU_GIT)
    execute_process(
      COMMAND "${REGISTRU_GIT}" -C "${REGISTRU_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE registru_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE registru_failed ERROR_QUIET)
    if(NOT registru_failed AND registru_epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${registru_epoch}")
    endif()
  endif()
endif()
