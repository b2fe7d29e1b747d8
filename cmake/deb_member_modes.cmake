# Run by CPack once it has made a .deb (CPACK_POST_BUILD_SCRIPTS). CPack's DEB
# generator gives each member of the ar archive the mode of the file it
# wrote, which follows the umask; this writes rw-r--r--, which dpkg-deb
# itself gives them, into each member's header, so that the package is the
# same bytes under any umask. Each header is 60 bytes, its mode the 8 from
# the 40th and its size the 10 from the 48th, after the archive's own 8.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb}: not an ar archive")
  endif()
  set(offset 8)
  while(offset LESS size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    string(SUBSTRING "${header}" 58 2 end)
    if(NOT member_size MATCHES "^[0-9]+$" OR NOT end STREQUAL "`\n")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR seek "${offset} + 40")
    execute_process(
      COMMAND dd "if=${mode_file}" "of=${deb}" bs=1 seek=${seek} conv=notrunc status=none
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${deb}: cannot write the mode of the member at byte ${offset}")
    endif()
    # Members start at even offsets.
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
file(REMOVE "${mode_file}")
