# What `cmake --install` puts where (cmake/installed-files.txt lists it), and
# the packages CPack makes of it (cmake/packages.cmake): on Linux a .tar.gz,
# and a .deb that dpkg-buildpackage makes from packaging/debian; on Windows
# a .zip. Included by the top
# CMakeLists.txt.

# The release's date is said once, in the changelog's entry of the release
# (cmake/changelog.in), in UTC. It is the packages' SOURCE_DATE_EPOCH, unless
# the caller sets another: every install, CPack's own among them, sets it
# from here where it is not set, so that the files' times, the .exe header's
# (MinGW-w64's strip writes it) and the archives' are the release's, with git
# or without it. The manual pages' .TH date is the release's too.
set(changelog ${PROJECT_SOURCE_DIR}/cmake/changelog.in)
file(READ ${changelog} entry)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(weekdays Thu Fri Sat Sun Mon Tue Wed)  # 1970-01-01 was a Thursday
set(date "([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
set(time "([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) \\+0000")
if(NOT entry MATCHES "\n -- [^\n]+  ${date} ${time}\n")
  message(FATAL_ERROR "${changelog}: its first entry ends with no date in UTC, "
    "such as ` -- NAME <MAIL>  Thu, 24 Dec 2026 12:00:00 +0000`")
endif()
set(weekday ${CMAKE_MATCH_1})
set(day ${CMAKE_MATCH_2})
list(FIND months ${CMAKE_MATCH_3} month)
set(year ${CMAKE_MATCH_4})
math(EXPR seconds "${CMAKE_MATCH_5} * 3600 + ${CMAKE_MATCH_6} * 60 + ${CMAKE_MATCH_7}")
if(month LESS 0 OR day LESS 1 OR day GREATER 31)
  message(FATAL_ERROR "${changelog}: no such date: ${CMAKE_MATCH_0}")
endif()
# Days from 1970-01-01 to the date, counting years from March, so that a
# leap day ends its year.
math(EXPR month "${month} + 1")
set(y ${year})
if(month LESS_EQUAL 2)
  math(EXPR y "${year} - 1")
endif()
math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${day_of_year} - 719468")
math(EXPR weekday_index "${days} % 7")
list(GET weekdays ${weekday_index} expected)
if(NOT weekday STREQUAL expected)
  message(FATAL_ERROR
    "${changelog}: ${day} ${CMAKE_MATCH_3} ${year} is a ${expected}, not a ${weekday}")
endif()
math(EXPR REGISTRU_SOURCE_DATE_EPOCH "${days} * 86400 + ${seconds}")
string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(REGISTRU_RELEASE_DATE ${year}-${month}-${day})
install(CODE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${REGISTRU_SOURCE_DATE_EPOCH})
endif()")

# Folders an install makes are rwxr-xr-x whatever the umask, as are the
# files CMake installs already.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ${REGISTRU_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME registru)
set(CPACK_PACKAGE_VENDOR "the registru authors")
set(CPACK_PACKAGE_CONTACT
  "registru maintainers <maintainers@users.noreply.c-seed-7048c153.example>")
# What the packages say of the programs, made from their rows
# (cmake/programs.cmake), as packaging/debian/control says it too.
registru_package_texts()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${REGISTRU_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${REGISTRU_PACKAGE_DESCRIPTION}")
# registru-1.0.0-Windows-x86_64.zip: the architecture as `uname -m` names
# it (cmake/architectures.cmake), or where that names another row too, as
# the toolchain does. registru-1.0.0-linux-arm64.tar.gz: as Debian names it,
# its row's name, which no other row shares, as `uname -m` does not tell
# armel from armhf, nor x32 from amd64 (`dpkg --print-architecture` says it).
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
if(REGISTRU_ARCH_UNAME)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${REGISTRU_ARCH_UNAME})
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND REGISTRU_ARCH)
  set(CPACK_SYSTEM_NAME linux-${REGISTRU_ARCH})
endif()

set(licence_file ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${licence_file} licence)
set(doc ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc})
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${changelog} ${licence_file} ${PROJECT_SOURCE_DIR}/cmake/installed-files.txt)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: not the MIT licence's title, copyright line and text")
endif()
set(holders "${CMAKE_MATCH_1}")
set(text "${CMAKE_MATCH_2}")

if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/windows.cmake)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_REGISTRU_SYSTEM windows)
else()
  # The manual pages, with the release's date and version, compressed as
  # Debian wants them.
  # gzip_file(SOURCE OUTPUT): OUTPUT is SOURCE compressed at gzip's -9. With
  # SOURCE_DATE_EPOCH set, whatever its value, CMake writes neither a time
  # nor a name in the gzip header, so that the file is the same bytes from
  # any build. The caller's is put back as it was, and unset where it was
  # unset: every compiler that configure runs afterwards sees it, and clang
  # 19 and later refuse an empty one.
  function(gzip_file source output)
    set(caller "$ENV{SOURCE_DATE_EPOCH}")
    set(caller_set FALSE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(caller_set TRUE)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${REGISTRU_SOURCE_DATE_EPOCH})
    file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${source}
      FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    if(caller_set)
      set(ENV{SOURCE_DATE_EPOCH} "${caller}")
    else()
      unset(ENV{SOURCE_DATE_EPOCH})
    endif()
  endfunction()
  foreach(page IN LISTS REGISTRU_PROGRAMS)
    set(page ${page}.1)
    configure_file(${PROJECT_SOURCE_DIR}/${page} ${doc}/${page} @ONLY)
    gzip_file(${doc}/${page} ${doc}/${page}.gz)
    install(FILES ${doc}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  # The changelog, in Debian's format, of a package that is its own
  # upstream; and the licence as Debian's machine-readable copyright file,
  # made from LICENSE, which Debian wants there in place of a licence file.
  configure_file(${changelog} ${doc}/changelog @ONLY)
  gzip_file(${doc}/changelog ${doc}/changelog.gz)
  # Each line of the text indented by one space, and its empty lines a ".".
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE ${doc}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holders}
License: Expat
 ${text}
")
  install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_REGISTRU_SYSTEM linux)
  set(CPACK_REGISTRU_CHANGELOG ${doc}/changelog)
  set(CPACK_REGISTRU_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  # Debian's name for the build's architecture, rather than the machine's,
  # which dpkg would give.
  if(REGISTRU_ARCH)
    set(CPACK_REGISTRU_DEB_ARCH ${REGISTRU_ARCH})
  else()
    message(STATUS "No .deb is made: the build's architecture is not in cmake/architectures.cmake")
  endif()
endif()

# CPack installs into a folder of its own, where cmake/packages.cmake makes
# the packages of it.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/packages.cmake)
set(CPACK_REGISTRU_INSTALLED_FILES ${PROJECT_SOURCE_DIR}/cmake/installed-files.txt)
set(CPACK_REGISTRU_SOURCE_DATE_EPOCH ${REGISTRU_SOURCE_DATE_EPOCH})
set(CPACK_REGISTRU_STRIP ${CMAKE_STRIP})
if(PROJECT_IS_TOP_LEVEL)
  include(CPack)
endif()
