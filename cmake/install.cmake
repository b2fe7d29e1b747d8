# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux a .deb and a .tar.gz, on Windows a .zip. Included by the top
# CMakeLists.txt.

# Every install, CPack's own among them, first sets SOURCE_DATE_EPOCH from
# the last commit where the caller has not (source_date_epoch.cmake).
install(CODE "set(REGISTRU_SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/source_date_epoch.cmake]==])")
# Folders an install makes are rwxr-xr-x whatever the umask, as are the
# files CMake installs already.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS registru Salut RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME registru)
set(CPACK_PACKAGE_VENDOR "the registru authors")
set(CPACK_PACKAGE_CONTACT
  "registru maintainers <maintainers@users.noreply.c-seed-7048c153.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of subscribers and a greeting, two console programs")
set(CPACK_PACKAGE_DESCRIPTION "\
Two small console programs. registru seeds a register with four fixed
subscribers, each a person with a phone number and a plain or premium
subscription, and prints the number of premium subscribers and what the
subscriptions earn over 1, 2, 3 and 4 months. Salut writes a greeting.
Neither reads input, arguments, files or the environment.")
set(CPACK_STRIP_FILES ON)
# registru-1.0.0-Linux-x86_64.tar.gz, registru-1.0.0-Windows-x86_64.zip: the
# architecture as `uname -m` names it (cmake/architectures.cmake).
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${REGISTRU_ARCH_UNAME})

if(WIN32)
  # The licence beside bin/, as a Windows user looks for it.
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
else()
  # The manual pages, compressed as Debian wants them.
  set(doc ${PROJECT_BINARY_DIR}/doc)
  file(MAKE_DIRECTORY ${doc})
  # gzip_file(SOURCE OUTPUT): OUTPUT is SOURCE compressed at gzip's -9. With
  # SOURCE_DATE_EPOCH set, whatever its value, CMake writes neither a time
  # nor a name in the gzip header, so that the file is the same bytes from
  # any build.
  function(gzip_file source output)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${source}
        FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    else()
      set(ENV{SOURCE_DATE_EPOCH} 0)
      file(ARCHIVE_CREATE OUTPUT ${output} PATHS ${source}
        FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
      unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()
  foreach(page registru.1 Salut.1)
    gzip_file(${PROJECT_SOURCE_DIR}/${page} ${doc}/${page}.gz)
    install(FILES ${doc}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  # The changelog, in Debian's format, of a package that is its own
  # upstream; and the licence as Debian's machine-readable copyright file,
  # made from LICENSE, which Debian wants there in place of a licence file.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${doc}/changelog @ONLY)
  gzip_file(${doc}/changelog ${doc}/changelog.gz)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/changelog.in)
  if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: not the MIT licence's title, copyright line and text")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" text)
  # Each line of the text indented by one space, and its empty lines a ".".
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
  install(FILES ${doc}/copyright ${doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Depends, computed by dpkg-shlibdeps from the programs. For a cross
  # build it needs the target's own libraries installed (libstdc++6:arm64).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's name for the build's architecture, rather than the machine's,
  # which CPack would ask dpkg for.
  if(NOT REGISTRU_ARCH)
    message(STATUS "No .deb is made: the build's architecture is not in cmake/architectures.cmake")
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${REGISTRU_ARCH})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake)
endif()

if(PROJECT_IS_TOP_LEVEL)
  include(CPack)
endif()
