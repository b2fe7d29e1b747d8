# Run by CPack's External generator (cmake/install.cmake), once CPack has
# installed the project into CPACK_TEMPORARY_DIRECTORY: makes the packages,
# in the same bytes from any build of one source, under any umask.
# - Linux: the .tar.gz of that stage, by GNU tar; and the .deb, with its
#   -dbgsym, .buildinfo and .changes, by dpkg-buildpackage, from an export
#   of the source tree with packaging/debian laid in as debian/.
# - Windows: the .zip of that stage, by Info-ZIP's zip.
# The stage's programs are stripped as dh_strip strips them. Every entry of
# the .tar.gz and .zip is named in byte order, owned by 0 and 0 with no
# names, and has the time SOURCE_DATE_EPOCH (the release's where the caller
# sets none), in UTC.

# run(COMMAND...): runs COMMAND, and stops CPack, with its output, if it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${failed}\n${out}")
  endif()
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_REGISTRU_SOURCE_DATE_EPOCH})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(name ${CPACK_PACKAGE_FILE_NAME})
get_filename_component(top ${stage} DIRECTORY)
set(root ${stage}${CPACK_PACKAGING_INSTALL_PREFIX})

# The programs, as cmake/installed-files.txt lists them for this system.
file(STRINGS ${CPACK_REGISTRU_INSTALLED_FILES} listed
  REGEX "^${CPACK_REGISTRU_SYSTEM} +0755 +[^ ]*[^/ ]$")
set(programs "")
foreach(line IN LISTS listed)
  string(REGEX REPLACE ".* " "" path "${line}")
  list(APPEND programs ${root}/${path})
endforeach()
if(NOT programs)
  message(FATAL_ERROR "${CPACK_REGISTRU_INSTALLED_FILES}: no program for ${CPACK_REGISTRU_SYSTEM}")
endif()
# The .tar.gz's programs are the static ones (cmake/static.cmake), each in
# the place of the one staged, and its notices lie beside the copyright file
# (cmake/installed-files.txt's lines for the tarball). No .tar.gz is made of
# programs that need the build machine's libraries.
if(CPACK_REGISTRU_SYSTEM STREQUAL "linux")
  if(NOT CPACK_REGISTRU_STATIC_PROGRAMS)
    message(FATAL_ERROR "No .tar.gz: the build makes no static programs: "
      "${CPACK_REGISTRU_STATIC_LEFT_OUT}")
  endif()
  foreach(static IN LISTS CPACK_REGISTRU_STATIC_PROGRAMS)
    get_filename_component(static_name ${static} NAME)
    set(program ${root}/${CPACK_REGISTRU_BINDIR}/${static_name})
    if(NOT program IN_LIST programs)
      message(FATAL_ERROR "${static}: no program ${program} is staged for it to replace")
    endif()
    file(COPY_FILE ${static} ${program})
  endforeach()
  file(COPY_FILE ${CPACK_REGISTRU_STATIC_NOTICES} ${root}/${CPACK_REGISTRU_DOCDIR}/NOTICES)
  file(CHMOD ${root}/${CPACK_REGISTRU_DOCDIR}/NOTICES
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CHMOD ${programs} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
foreach(program IN LISTS programs)
  run(${CPACK_REGISTRU_STRIP} --remove-section=.comment --remove-section=.note ${program})
endforeach()
# Every folder rwxr-xr-x: CMake makes the stage's with the umask's mode.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${stage}/*)
set(stage_folders ${stage} ${root})
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${folder} AND NOT IS_SYMLINK ${folder})
    list(APPEND stage_folders ${folder})
  endif()
endforeach()
file(CHMOD ${stage_folders} PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every entry's time is SOURCE_DATE_EPOCH, even where the files were made
# before it, which a clamp to it would keep. The entries are named
# in byte order, from the folder above the stage, which the .zip holds as
# its top.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${top} ${stage}/*)
list(APPEND entries ${name})
list(SORT entries)
run(${CMAKE_COMMAND} -E chdir ${top} touch -h -d @${epoch} ${entries})

if(CPACK_REGISTRU_SYSTEM STREQUAL "windows")
  # zip stores each time as the local time of the zone it runs in, and
  # with -X neither the owner nor any time beyond that one.
  set(list_file ${top}/entries.txt)
  list(JOIN entries "\n" lines)
  file(WRITE ${list_file} "${lines}\n")
  set(package ${CPACK_TOPLEVEL_DIRECTORY}/${name}.zip)
  file(REMOVE ${package})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -q -@ ${package}
    WORKING_DIRECTORY ${top} INPUT_FILE ${list_file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zip: ${failed}")
  endif()
  set(CPACK_EXTERNAL_BUILT_PACKAGES ${package})
  return()
endif()

set(tarball ${CPACK_TOPLEVEL_DIRECTORY}/${name}.tar.gz)
execute_process(
  COMMAND tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    --mtime=@${epoch} -C ${stage} --transform=s,^usr,${name}, -cf - usr
  COMMAND gzip -9n
  OUTPUT_FILE ${tarball} RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  message(FATAL_ERROR "tar | gzip: ${results}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${tarball})
if(NOT CPACK_REGISTRU_DEB_ARCH)
  return()
endif()

# dh_installdocs installs the source package's copyright file over the one
# made from LICENSE, which the .tar.gz holds: they must be the same.
file(GLOB made_copyright ${root}/share/doc/*/copyright)
file(READ ${made_copyright} made)
file(READ ${CPACK_REGISTRU_SOURCE_DIR}/packaging/debian/copyright packaged)
if(NOT made STREQUAL packaged)
  message(FATAL_ERROR "packaging/debian/copyright: not the copyright file made from LICENSE:\n${made}")
endif()

# The source package, exported into a folder of its own below TMPDIR: the
# tree as it is, but for git's records and the build folders, with
# packaging/debian as its debian/ and the changelog made from the release's.
# dpkg-buildflags maps the folder a build runs in to "." only where its path
# holds no character such as a space, which the build folder's may.
execute_process(COMMAND mktemp -d -t registru-deb.XXXXXX
  OUTPUT_VARIABLE export OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT export MATCHES "^[-+:.0-9a-zA-Z~/_]+$")
  file(REMOVE_RECURSE ${export})
  message(FATAL_ERROR "${export}: dpkg-buildflags maps no path with such characters: "
    "set TMPDIR to a folder whose path holds none")
endif()
set(tree ${export}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION})
file(MAKE_DIRECTORY ${tree})
execute_process(
  COMMAND tar -C ${CPACK_REGISTRU_SOURCE_DIR} --exclude=./.git --exclude=./build*
    --exclude=./.cache --exclude=./compile_commands.json --exclude=./debian -cf - .
  COMMAND tar -C ${tree} -xf -
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE_RECURSE ${export})
  message(FATAL_ERROR "the source tree's export: tar | tar: ${results}")
endif()
file(COPY ${CPACK_REGISTRU_SOURCE_DIR}/packaging/debian/ DESTINATION ${tree}/debian)
file(COPY_FILE ${CPACK_REGISTRU_CHANGELOG} ${tree}/debian/changelog)

# The build's log, beside the packages as Debian's tools name it, for blhc.
# The .deb is for the build's architecture, as a cross build of a Debian
# package is.
# The build and the tests take every core, unless the caller's
# DEB_BUILD_OPTIONS has a parallel= of its own, which --jobs-try would
# override; the caller's nocheck, nostrip and noopt pass through.
set(jobs --jobs-try=auto)
if("$ENV{DEB_BUILD_OPTIONS}" MATCHES "(^|[ ,])parallel=")
  set(jobs "")
endif()
set(stem ${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION})
set(log ${export}/${stem}_${CPACK_REGISTRU_DEB_ARCH}.build)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR --unset=MAKEFLAGS
    dpkg-buildpackage -us -uc ${jobs} --host-arch=${CPACK_REGISTRU_DEB_ARCH}
  WORKING_DIRECTORY ${tree} OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${tree})
file(GLOB made ${export}/*)
if(failed)
  file(READ ${log} out)
  file(REMOVE_RECURSE ${export})
  message(FATAL_ERROR "dpkg-buildpackage: ${failed}\n${out}")
endif()
file(COPY ${made} DESTINATION ${CPACK_TOPLEVEL_DIRECTORY})
file(REMOVE_RECURSE ${export})
foreach(file IN LISTS made)
  get_filename_component(file ${file} NAME)
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${CPACK_TOPLEVEL_DIRECTORY}/${file})
endforeach()
