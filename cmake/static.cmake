# The programs again, linked statically with the C library and the C++
# runtime, for the .tar.gz: a program that runs on any Linux of its
# architecture, alone in a root that holds nothing else. Included by the top
# CMakeLists.txt, after the programs; only where the build makes ELF
# programs for Linux, and not in a sanitized or coverage build, whose
# runtimes are not linked so.
#
# For each program P of REGISTRU_PROGRAMS, the target P-static: P's own
# sources and objects, built with the same flags, linked into static/P in the
# build folder. Position-independent (-static-pie) where the C library has
# the start file that needs, rcrt1.o (Debian's for amd64, arm64, i386 and
# x32), and -static elsewhere; with RELRO and the immediate binding it
# applies to, the hardening a static program can have at its link. The stack
# protector comes with the objects, where the build's flags give it (the
# package preset's, from dpkg-buildflags).
#
# REGISTRU_STATIC_PROGRAMS lists the targets (and the global property of
# that name, for a project that holds this one), REGISTRU_STATIC_DIR their
# folder, REGISTRU_STATIC_LINK the flag of their link and
# REGISTRU_STATIC_LINK_FOLDERS the folders it searches first (below); all
# empty where none is made, and REGISTRU_STATIC_LEFT_OUT then says why.
set(REGISTRU_STATIC_PROGRAMS "")
set(REGISTRU_STATIC_DIR "")
set(REGISTRU_STATIC_LINK "")
set(REGISTRU_STATIC_LINK_FOLDERS "")
set(REGISTRU_STATIC_LEFT_OUT "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(REGISTRU_STATIC_LEFT_OUT "the build is not for Linux: its programs are what it makes")
elseif(REGISTRU_SANITIZE)
  set(REGISTRU_STATIC_LEFT_OUT "the sanitizers' runtimes are not linked statically")
elseif(REGISTRU_COVERAGE)
  set(REGISTRU_STATIC_LEFT_OUT "the build is instrumented for coverage")
endif()

# The notices the .tar.gz owes the libraries linked into its programs, in
# NOTICES beside its copyright file: Debian's copyright file of each package
# that holds one of their archives, as dpkg names it, with the licences
# those name (the LGPL of the C library, the GPL of the C++ runtime, whose
# runtime library exception the copyright file holds), and the source
# package and version each comes from, to rebuild and relink with. Another
# system's own files are named with -DREGISTRU_STATIC_NOTICES=FILE;FILE, and
# its sources with -DREGISTRU_STATIC_SOURCES=TEXT.
set(REGISTRU_STATIC_NOTICES "" CACHE STRING
  "The licences of the libraries that the static programs link, for the .tar.gz's NOTICES")
set(REGISTRU_STATIC_SOURCES "" CACHE STRING
  "Where the sources of the libraries that the static programs link are, for NOTICES")
if(REGISTRU_STATIC_LEFT_OUT STREQUAL "")
  set(notices ${REGISTRU_STATIC_NOTICES})
  set(sources "${REGISTRU_STATIC_SOURCES}")
  find_program(REGISTRU_DPKG dpkg)
  find_program(REGISTRU_DPKG_QUERY dpkg-query)
  if(NOT notices AND (NOT REGISTRU_DPKG OR NOT REGISTRU_DPKG_QUERY))
    set(REGISTRU_STATIC_LEFT_OUT "dpkg is not installed, to name the licences of the "
      "libraries they link (-DREGISTRU_STATIC_NOTICES=FILE;FILE names them)")
  elseif(NOT notices)
    set(paths "")
    foreach(library libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1}
          -print-file-name=${library}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
        file(REAL_PATH "${path}" path)
        list(APPEND paths "${path}")
      elseif(library MATCHES "^lib(c|stdc[+][+])[.]a$")
        set(REGISTRU_STATIC_LEFT_OUT "the compiler finds no ${library} to link them with")
      endif()
    endforeach()
    # One question to dpkg, whose every answer is a line "PACKAGE: PATH".
    set(owners "")
    if(REGISTRU_STATIC_LEFT_OUT STREQUAL "")
      execute_process(COMMAND ${REGISTRU_DPKG} -S ${paths} OUTPUT_VARIABLE owners ERROR_QUIET)
    endif()
    string(REPLACE "\n" ";" owners "${owners}")
    set(packages "")
    foreach(path IN LISTS paths)
      set(package "")
      foreach(owner IN LISTS owners)
        if(owner MATCHES "^([^:]+)(:[a-z0-9]+)?: (.+)$" AND CMAKE_MATCH_3 STREQUAL path)
          set(package ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(package STREQUAL "" OR NOT EXISTS /usr/share/doc/${package}/copyright)
        set(REGISTRU_STATIC_LEFT_OUT "dpkg names no package, or no copyright file, for "
          "${path} (-DREGISTRU_STATIC_NOTICES=FILE;FILE names the licences)")
      else()
        list(APPEND packages ${package})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES packages)
    foreach(package IN LISTS packages)
      file(REAL_PATH /usr/share/doc/${package}/copyright copyright)
      list(APPEND notices ${copyright})
      execute_process(COMMAND ${REGISTRU_DPKG_QUERY} -W
          "-f=\${source:Package} \${source:Version}" ${package}
        OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(REPLACE " " "=" version "${source}")
      string(APPEND sources "  ${package}: from ${source} (apt-get source ${version})\n")
    endforeach()
    list(REMOVE_DUPLICATES notices)
    # The licences the copyright files name by their path on a Debian system.
    foreach(licence LGPL-2.1 GPL-3)
      if(EXISTS /usr/share/common-licenses/${licence})
        list(APPEND notices /usr/share/common-licenses/${licence})
      endif()
    endforeach()
    string(APPEND sources "Every Debian source package, in each version, is at \
https://snapshot.debian.org.\n")
  endif()
endif()

if(REGISTRU_STATIC_LEFT_OUT STREQUAL "")
  registru_program_names(programs "")
  string(CONCAT text "The programs of this archive, ${programs}, are linked statically\n\
with the GNU C Library (glibc, under the GNU LGPL), the GNU C++ library and\n\
the GCC runtime libraries (libstdc++ and libgcc, under the GNU GPL with the\n\
GCC Runtime Library Exception). Their licences and notices follow, as the Debian\n\
packages that held them when the programs were linked state them.\n\n\
Their sources:\n${sources}\n\
The programs' own source is the release's, under the MIT licence (copyright,\n\
beside this file): built as its README says, it links them again with these\n\
libraries or with others, statically or not.\n")
  foreach(file IN LISTS notices)
    file(READ ${file} notice)
    string(APPEND text "\n\n==== ${file}\n\n${notice}")
  endforeach()
  set(REGISTRU_STATIC_NOTICES_FILE ${PROJECT_BINARY_DIR}/static/NOTICES)
  file(WRITE ${REGISTRU_STATIC_NOTICES_FILE} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notices})

  # The compiler names the start file's path where it finds it, and the bare
  # name where it does not.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} -print-file-name=rcrt1.o
    OUTPUT_VARIABLE start OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(IS_ABSOLUTE "${start}" AND EXISTS "${start}")
    set(REGISTRU_STATIC_LINK -static-pie)
  else()
    set(REGISTRU_STATIC_LINK -static)
  endif()
  # registru_static_link(TARGET): TARGET linked as the static programs are,
  # which the tests' least programs are too, in any folder or project (a
  # global property holds how). -static-pie takes objects made for a
  # position-independent program, which not every compiler makes by default
  # (x32's does not): the target's own, and those of the object libraries it
  # links. CMake's own flags of a position-independent program, which a
  # hardened build asks of every target, would follow the link's and undo
  # it (-pie after -static-pie links a dynamic one): the target asks none.
  function(registru_static_link target)
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
    get_property(options GLOBAL PROPERTY REGISTRU_STATIC_LINK_OPTIONS)
    # Not where the build's flags have it already (a Debian package's
    # CXXFLAGS), which would give it twice on each line.
    if("-static-pie" IN_LIST options AND NOT " ${CMAKE_CXX_FLAGS} " MATCHES " -fPIE ")
      target_compile_options(${target} PRIVATE -fPIE)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      foreach(library IN LISTS libraries)
        if(TARGET ${library})
          get_target_property(type ${library} TYPE)
          if(type STREQUAL "OBJECT_LIBRARY")
            target_compile_options(${library} PRIVATE -fPIE)
          endif()
        endif()
      endforeach()
    endif()
    target_link_options(${target} PRIVATE ${options})
    # Its sources are those of a dynamic twin, compiled alike, which
    # clang-tidy reads there: not twice.
    set_property(TARGET ${target} PROPERTY CXX_CLANG_TIDY)
  endfunction()
  # One folder for every configuration, which the .tar.gz takes them from.
  set(REGISTRU_STATIC_DIR ${PROJECT_BINARY_DIR}/static)
  # The math library is a linker script that names its archives by their
  # paths, which in a cross compiler's own folder of libraries may be those
  # of the architecture's native install instead (Debian 12's x32), where
  # nothing is: the link then takes the same script again, made here, that
  # names the archives beside it, found first in a folder of its own.
  set(REGISTRU_STATIC_LINK_FOLDERS "")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} -print-file-name=libm.a
    OUTPUT_VARIABLE libm OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(IS_ABSOLUTE "${libm}" AND EXISTS "${libm}")
    file(READ ${libm} script LIMIT 4096)
    get_filename_component(beside ${libm} DIRECTORY)
    file(REAL_PATH ${beside} beside)
    if(script MATCHES "^/\\* GNU ld script" AND script MATCHES "GROUP *\\(([^)]*)\\)")
      set(named "${CMAKE_MATCH_1}")
      set(fixed "${script}")
      string(REGEX MATCHALL "/[^ )]+" archives "${named}")
      foreach(archive IN LISTS archives)
        get_filename_component(archive_name ${archive} NAME)
        if(NOT EXISTS ${archive} AND EXISTS ${beside}/${archive_name})
          string(REPLACE "${archive}" "${beside}/${archive_name}" fixed "${fixed}")
        endif()
      endforeach()
      if(NOT fixed STREQUAL script)
        file(WRITE ${REGISTRU_STATIC_DIR}/lib/libm.a "${fixed}")
        set(REGISTRU_STATIC_LINK_FOLDERS -L${REGISTRU_STATIC_DIR}/lib)
      endif()
    endif()
  endif()
  set_property(GLOBAL PROPERTY REGISTRU_STATIC_LINK_OPTIONS ${REGISTRU_STATIC_LINK}
    ${REGISTRU_STATIC_LINK_FOLDERS} LINKER:-z,relro,-z,now)
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    get_property(sources TARGET ${program} PROPERTY SOURCES)
    get_property(libraries TARGET ${program} PROPERTY LINK_LIBRARIES)
    add_executable(${program}-static ${sources})
    target_link_libraries(${program}-static PRIVATE ${libraries})
    if(sources)
      registru_program_target(${program}-static)
    endif()
    registru_static_link(${program}-static)
    set_target_properties(${program}-static PROPERTIES OUTPUT_NAME ${program}
      RUNTIME_OUTPUT_DIRECTORY ${REGISTRU_STATIC_DIR}$<0:>)
    list(APPEND REGISTRU_STATIC_PROGRAMS ${program}-static)
  endforeach()
  set_property(GLOBAL PROPERTY REGISTRU_STATIC_PROGRAMS ${REGISTRU_STATIC_PROGRAMS})
else()
  message(STATUS "No static programs are made: ${REGISTRU_STATIC_LEFT_OUT}")
endif()

# What the .tar.gz takes from here (cmake/packages.cmake): the static
# programs in place of the staged ones, and the notices beside the copyright
# file; or why there are none, which stops it.
set(CPACK_REGISTRU_STATIC_PROGRAMS "")
foreach(target IN LISTS REGISTRU_STATIC_PROGRAMS)
  get_target_property(name ${target} OUTPUT_NAME)
  list(APPEND CPACK_REGISTRU_STATIC_PROGRAMS ${REGISTRU_STATIC_DIR}/${name})
endforeach()
set(CPACK_REGISTRU_STATIC_LEFT_OUT "${REGISTRU_STATIC_LEFT_OUT}")
set(CPACK_REGISTRU_STATIC_NOTICES "${REGISTRU_STATIC_NOTICES_FILE}")
set(CPACK_REGISTRU_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_REGISTRU_DOCDIR ${CMAKE_INSTALL_DOCDIR})

# The .tar.gz alone, with the command that the static test runs too:
# `cmake --build BUILD --target tarball` makes it in BUILD/tarball, on the
# build machine and in each cross build, without the .deb.
set(REGISTRU_TARBALL_COMMAND "")
if(REGISTRU_STATIC_PROGRAMS AND PROJECT_IS_TOP_LEVEL)
  set(REGISTRU_TARBALL_COMMAND ${CMAKE_CPACK_COMMAND}
    --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -C $<CONFIG> -D CPACK_REGISTRU_DEB_ARCH=)
  add_custom_target(tarball COMMAND ${REGISTRU_TARBALL_COMMAND} -B ${PROJECT_BINARY_DIR}/tarball
    COMMENT "Making the .tar.gz in ${PROJECT_BINARY_DIR}/tarball" VERBATIM)
  add_dependencies(tarball ${REGISTRU_PROGRAMS} ${REGISTRU_STATIC_PROGRAMS})
endif()
