# The Windows install, included by cmake/install.cmake: beside bin/, the
# texts a Windows user looks for, with CRLF line ends: LICENSE.txt;
# NOTICES.txt, the notices of the runtime each .exe links statically; and
# README.txt, what the programs do and how to run them. And in each .exe a
# version resource, which Windows shows in the file's properties.

# crlf_file(OUTPUT TEXT): writes TEXT into OUTPUT, each line ending with
# CRLF; one argument, whose ';' are its own.
function(crlf_file output text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

crlf_file(${doc}/LICENSE.txt "${licence}")
# README.txt, whose words on each program come from its row
# (cmake/programs.cmake): what it does, then what it prints, indented, from
# its expected text; and the command that runs it.
file(READ ${PROJECT_SOURCE_DIR}/cmake/windows-readme.txt readme)
set(title "${PROJECT_NAME} ${PROJECT_VERSION} for Windows on x86-64")
string(LENGTH "${title}" length)
string(REPEAT "=" ${length} underline)
set(programs "")
set(commands "")
foreach(program IN LISTS REGISTRU_PROGRAMS)
  registru_wrap(paragraph 76 "- " "  "
    "${program}.exe ${REGISTRU_PROGRAM_${program}_DESCRIPTION}. It writes:")
  file(READ ${PROJECT_SOURCE_DIR}/tests/expected/${program}.txt text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n      " text "${text}")
  string(APPEND programs "\n${paragraph}\n      ${text}\n")
  string(APPEND commands "    bin\\${program}.exe\n")
endforeach()
string(CONFIGURE "${readme}" readme @ONLY)
crlf_file(${doc}/README.txt "${readme}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/windows-readme.txt ${PROJECT_SOURCE_DIR}/cmake/version.rc.in)

# The runtime's notices: Debian's copyright file of each package that holds
# a library the programs link statically (libstdc++, libgcc, and the
# MinGW-w64 CRT and winpthreads), as dpkg names it. Another system's own
# files are named with -DREGISTRU_RUNTIME_NOTICES=FILE;FILE.
set(REGISTRU_RUNTIME_NOTICES "" CACHE STRING
  "The licences of the runtime libraries the .exe link statically, for NOTICES.txt")
set(notices ${REGISTRU_RUNTIME_NOTICES})
if(NOT notices)
  set(libraries libstdc++.a libgcc.a libwinpthread.a libmingwex.a)
  set(paths "")
  foreach(library IN LISTS libraries)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${path}" path)
    list(APPEND paths "${path}")
  endforeach()
  # One question to dpkg, whose every answer is a line "PACKAGE: PATH".
  find_program(REGISTRU_DPKG dpkg)
  set(owners "")
  if(REGISTRU_DPKG)
    execute_process(COMMAND ${REGISTRU_DPKG} -S ${paths} OUTPUT_VARIABLE owners ERROR_QUIET)
  endif()
  string(REPLACE "\n" ";" owners "${owners}")
  foreach(library path IN ZIP_LISTS libraries paths)
    set(copyright "")
    foreach(owner IN LISTS owners)
      if(owner MATCHES "^([^:]+): (.+)$" AND CMAKE_MATCH_2 STREQUAL path)
        set(copyright /usr/share/doc/${CMAKE_MATCH_1}/copyright)
      endif()
    endforeach()
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "NOTICES.txt: dpkg names no package, or no copyright file, for "
        "${library} ('${path}'): name the runtime's licences with -DREGISTRU_RUNTIME_NOTICES")
    endif()
    file(REAL_PATH ${copyright} copyright)
    list(APPEND notices ${copyright})
  endforeach()
  list(REMOVE_DUPLICATES notices)
endif()
registru_program_names(names .exe)
registru_wrap(texts 76 "" "" "${names} are linked statically with the GCC runtime \
libraries (libstdc++ and libgcc) and with the MinGW-w64 runtime (its C runtime, gdtoa and \
winpthreads). Their licences and notices follow, as the Debian packages of the compilers \
that built them state them.")
foreach(file IN LISTS notices)
  file(READ ${file} notice)
  string(APPEND texts "\n\n==== ${file}\n\n${notice}")
endforeach()
# The notices are UTF-8 (copyright signs, umlauts), marked so by a
# byte-order mark, without which a Windows editor reads them in the ANSI
# code page.
string(ASCII 239 187 191 byte_order_mark)
crlf_file(${doc}/NOTICES.txt "${byte_order_mark}${texts}")
install(FILES ${doc}/LICENSE.txt ${doc}/NOTICES.txt ${doc}/README.txt DESTINATION .)

enable_language(RC)
# Each program's version resource, whose description is its row's.
foreach(program IN LISTS REGISTRU_PROGRAMS)
  set(description "${REGISTRU_PROGRAM_${program}_DESCRIPTION}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${doc}/${program}.rc @ONLY)
  target_sources(${program} PRIVATE ${doc}/${program}.rc)
endforeach()
