# Run by CPack's External generator (cmake/install.cmake), once CPack has
# installed the project into CPACK_TEMPORARY_DIRECTORY: makes the packages
# of that stage with the tools made for them, in the same bytes from any
# build of one source.
# - Linux: the .deb, its control file by dpkg-gencontrol (Installed-Size
#   among its fields) with the Depends dpkg-shlibdeps finds, and the archive
#   itself by dpkg-deb, owned by root; and the .tar.gz, by GNU tar.
# - Windows: the .zip, by Info-ZIP's zip.
# The programs are stripped as dh_strip strips them. Every entry of every
# archive is named in byte order, owned by 0 and 0 with no names, and has
# the time SOURCE_DATE_EPOCH (the release's where the caller sets none), in
# UTC.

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
foreach(program IN LISTS programs)
  run(${CPACK_REGISTRU_STRIP} --remove-section=.comment --remove-section=.note ${program})
endforeach()
# The folders CPack made before the install's own, with the umask's mode.
file(CHMOD ${stage} ${root} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(deb "")
if(CPACK_REGISTRU_SYSTEM STREQUAL "linux" AND CPACK_REGISTRU_DEB_ARCH)
  # The .deb's control members. dpkg-shlibdeps reads debian/control, from
  # the folder it runs in; both tools take the architecture from
  # DEB_HOST_ARCH, which is the build's.
  set(debian ${top}/debian)
  file(MAKE_DIRECTORY ${debian} ${stage}/DEBIAN)
  file(COPY_FILE ${CPACK_REGISTRU_CONTROL} ${debian}/control)
  set(dpkg_env ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_REGISTRU_DEB_ARCH})
  execute_process(
    COMMAND ${dpkg_env} dpkg-shlibdeps -T${debian}/substvars ${programs}
    WORKING_DIRECTORY ${top} RESULT_VARIABLE failed ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps: ${failed}\n${out}")
  endif()
  run(${dpkg_env} dpkg-gencontrol -c${debian}/control -l${CPACK_REGISTRU_CHANGELOG}
    -T${debian}/substvars -f${debian}/files -P${stage})
  set(md5sums "")
  file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/usr/*)
  list(SORT files)
  foreach(file IN LISTS files)
    file(MD5 ${stage}/${file} md5)
    string(APPEND md5sums "${md5}  ${file}\n")
  endforeach()
  file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")
  file(CHMOD ${stage}/DEBIAN/control ${stage}/DEBIAN/md5sums
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CHMOD ${stage}/DEBIAN DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(deb ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_NAME})
  string(APPEND deb _${CPACK_PACKAGE_VERSION}_${CPACK_REGISTRU_DEB_ARCH}.deb)
endif()

# Every entry's time is SOURCE_DATE_EPOCH, even where the files were made
# before it, which dpkg-deb's clamp to it would keep. The entries are named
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
if(deb)
  run(dpkg-deb --root-owner-group --build ${stage} ${deb})
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${deb})
endif()
