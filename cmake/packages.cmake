# Run by CPack's External generator (cmake/install.cmake), once CPack has
# installed the project into CPACK_TEMPORARY_DIRECTORY: makes the packages,
# in the same bytes from any build of one source, under any umask.
# - Linux: the .tar.gz of that stage, by GNU tar; the upstream source
#   release, a .tar.gz of the source tree; and the Debian source package of
#   that release, with packaging/debian as its debian/, and the .deb built
#   from it, with its -dbgsym, .buildinfo and .changes, by dpkg-buildpackage.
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

# The upstream source release, registru-VERSION.tar.gz: the tree as it is,
# but for git's records, the build folders and a debian/ folder, below one
# folder, registru-VERSION; the same bytes from any clone of one commit
# under any umask, as every entry is named in byte order, owned by 0 and 0
# with no names, has the time SOURCE_DATE_EPOCH, and is rw-r--r--, or
# rwxr-xr-x where it is a folder or a program.
set(release ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION})
set(source_release ${CPACK_TOPLEVEL_DIRECTORY}/${release}.tar.gz)
execute_process(
  COMMAND tar --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    --mtime=@${epoch} --mode=a+rX,u+w,go-w --exclude=./.git --exclude=./build*
    --exclude=./.cache --exclude=./compile_commands.json --exclude=./debian
    --transform=s,^\\.,${release},S -C ${CPACK_REGISTRU_SOURCE_DIR} -cf - .
  COMMAND gzip -9n
  OUTPUT_FILE ${source_release} RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  message(FATAL_ERROR "the source release: tar | gzip: ${results}")
endif()
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${source_release})

# The Debian source package, 3.0 (quilt): that release as its .orig.tar.gz,
# unpacked into a folder of its own below TMPDIR, with packaging/debian as
# its debian/, made a backport where the machine runs a stable release
# (packaging/backport.cmake). dpkg-buildflags maps the folder a build runs
# in to "." only where its path holds no character such as a space, which
# the build folder's may.
execute_process(COMMAND mktemp -d -t registru-deb.XXXXXX
  OUTPUT_VARIABLE export OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT export MATCHES "^[-+:.0-9a-zA-Z~/_]+$")
  file(REMOVE_RECURSE ${export})
  message(FATAL_ERROR "${export}: dpkg-buildflags maps no path with such characters: "
    "set TMPDIR to a folder whose path holds none")
endif()
set(orig ${export}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}.orig.tar.gz)
file(COPY_FILE ${source_release} ${orig})
run(tar -C ${export} -xf ${orig})
set(tree ${export}/${release})
file(COPY ${tree}/packaging/debian/ DESTINATION ${tree}/debian)
include(${tree}/packaging/backport.cmake)
registru_backport(${tree}/debian version)
string(REGEX REPLACE "-[^-]+$" "" upstream "${version}")
if(NOT upstream STREQUAL CPACK_PACKAGE_VERSION)
  file(REMOVE_RECURSE ${export})
  message(FATAL_ERROR "packaging/debian/changelog: its first entry is for ${upstream}, "
    "and the project is at ${CPACK_PACKAGE_VERSION}: add the Debian entry of the release")
endif()
# What the unpacking made under the caller's umask, as the release holds it:
# the debian/ folder's tarball is made of it.
run(chmod -R a+rX,u+w,go-w ${tree})

# The build's log, beside the packages as Debian's tools name it, for blhc;
# its steps shown as they come: the source package, the build, the tests
# and the binary packages. The .deb is for the build's architecture, as a
# cross build of a Debian package is. The build and the tests take every
# core, unless the caller's DEB_BUILD_OPTIONS has a parallel= of its own,
# which --jobs-try would override; the caller's nocheck (option and
# profile), nostrip and noopt pass through. A backport's .changes holds
# the changes of every version, with the upstream release, as its first
# upload to the backports' archive must.
set(options -us -uc --host-arch=${CPACK_REGISTRU_DEB_ARCH})
if(NOT "$ENV{DEB_BUILD_OPTIONS}" MATCHES "(^|[ ,])parallel=")
  list(APPEND options --jobs-try=auto)
endif()
if(version MATCHES "~bpo")
  list(APPEND options -v0 -sa)
endif()
set(log_name ${CPACK_PACKAGE_NAME}_${version}_${CPACK_REGISTRU_DEB_ARCH}.build)
set(log ${export}/${log_name})
set(steps "^(dpkg-[a-z]+: (info|warning|error)|dpkg-deb: building|   dh_auto_[a-z]+|   debian/rules override_dh_auto_[a-z]+|[0-9]+% tests passed|The following tests FAILED|.*[*]{3}(Failed|Timeout|Exception)|FAILED: |ninja: build stopped|CMake Error)")
list(JOIN options " " shown)
message(STATUS "dpkg-buildpackage ${shown}, its log ${log_name} beside the packages")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR --unset=MAKEFLAGS
    sh -c "exec \"$@\" 2>&1" sh dpkg-buildpackage ${options}
  COMMAND tee ${log}
  COMMAND grep --line-buffered -E ${steps}
  WORKING_DIRECTORY ${tree} RESULTS_VARIABLE results)
list(GET results 0 failed)
file(REMOVE_RECURSE ${tree})
file(GLOB made ${export}/*)
file(COPY ${made} DESTINATION ${CPACK_TOPLEVEL_DIRECTORY})
file(REMOVE_RECURSE ${export})
if(NOT failed STREQUAL "0")
  # Its last lines, which say why; and what to install where a
  # build-dependency is missing, which dpkg-checkbuilddeps names first.
  set(kept ${CPACK_PACKAGE_DIRECTORY}/${log_name})
  file(COPY_FILE ${CPACK_TOPLEVEL_DIRECTORY}/${log_name} ${kept})
  file(STRINGS ${kept} lines)
  list(LENGTH lines count)
  if(count GREATER 40)
    math(EXPR first "${count} - 40")
    list(SUBLIST lines ${first} -1 lines)
  endif()
  list(JOIN lines "\n" tail)
  set(hint "")
  if(tail MATCHES "[Uu]nmet build dependencies: ([^\n]+)")
    # Each as apt-get installs it: debhelper gives debhelper-compat.
    string(REGEX REPLACE " *\\([^)]*\\)|:native| \\| [^ ]+" "" missing "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "(^| )debhelper-compat( |$)" "\\1debhelper\\2" missing "${missing}")
    string(CONCAT hint "\nInstall what it lacks, as root:\n"
      "  apt-get install --no-install-recommends ${missing}\n"
      "or build without the tests and their tools, as Debian does:\n"
      "  DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=nocheck cmake --workflow --fresh --preset package")
  endif()
  # As they are, not wrapped as an error's text.
  message("${tail}${hint}")
  message(FATAL_ERROR "dpkg-buildpackage: ${failed}; the lines above end its log, ${kept}")
endif()
foreach(file IN LISTS made)
  get_filename_component(file ${file} NAME)
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${CPACK_TOPLEVEL_DIRECTORY}/${file})
endforeach()
