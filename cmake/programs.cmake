# The programs, each declared once by registru_program in the top
# CMakeLists.txt: its name, what it is built from, and its one-line
# description. Everything else that names a program derives from that row:
# REGISTRU_PROGRAMS, in the order of the rows; the install rules, the
# Windows version resources, notices and README.txt, the packages'
# descriptions (cmake/install.cmake, cmake/windows.cmake); and the checks,
# which run each program of the list, the end-to-end cases that every program
# must pass among them. A program's page is NAME.1 at the top of the tree and
# the bytes it prints tests/expected/NAME.txt, found by its name.
# Included by the top CMakeLists.txt.

set(REGISTRU_PROGRAMS "")

# registru_program(NAME [SOURCES FILE...] [OBJECTS LIBRARY...] DESCRIPTION TEXT):
# the program NAME, built from the sources FILE and linked with the OBJECT
# libraries LIBRARY, which other targets (the tests) may link too. TEXT
# completes a sentence that starts with the program's name ("Salut writes a
# greeting"): one line, with no end mark, no quote, backslash or ';', as it
# goes into a version resource and into the packages' texts.
function(registru_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "SOURCES;OBJECTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "registru_program(${name}): what is ${arg_UNPARSED_ARGUMENTS}?")
  elseif(NOT arg_SOURCES AND NOT arg_OBJECTS)
    message(FATAL_ERROR "registru_program(${name}): no SOURCES and no OBJECTS to build it from")
  elseif(NOT arg_DESCRIPTION MATCHES "^[a-z][^\n\r\"\\;]*[^.!?:\n\r\"\\; ]$")
    message(FATAL_ERROR "registru_program(${name}): DESCRIPTION '${arg_DESCRIPTION}' is not "
      "one line that goes on from the program's name, in lower case, without an end mark, "
      "a quote, a backslash or a ';'")
  elseif(name IN_LIST REGISTRU_PROGRAMS)
    message(FATAL_ERROR "registru_program(${name}): declared twice")
  elseif(NOT EXISTS ${PROJECT_SOURCE_DIR}/${name}.1)
    message(FATAL_ERROR "${name} has no manual page, ${name}.1")
  elseif(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/expected/${name}.txt)
    message(FATAL_ERROR "${name} has no expected text, tests/expected/${name}.txt")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_OBJECTS})
  registru_program_target(${name})
  set(REGISTRU_PROGRAMS ${REGISTRU_PROGRAMS} ${name} PARENT_SCOPE)
  set(REGISTRU_PROGRAM_${name}_DESCRIPTION "${arg_DESCRIPTION}" PARENT_SCOPE)
endfunction()

# registru_wrap(VARIABLE WIDTH FIRST INDENT TEXT): TEXT, its words in lines
# of at most WIDTH characters where no word is longer, the first line after
# FIRST and every other after INDENT, each line ending with "\n".
function(registru_wrap variable width first indent text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \n]+" ";" words "${text}")
  set(wrapped "")
  set(line "${first}")
  set(start "${first}")
  foreach(word IN LISTS words)
    if(line STREQUAL start)
      set(next "${line}${word}")
    else()
      set(next "${line} ${word}")
    endif()
    string(LENGTH "${next}" length)
    if(length GREATER width AND NOT line STREQUAL start)
      string(APPEND wrapped "${line}\n")
      set(line "${indent}${word}")
      set(start "${indent}")
    else()
      set(line "${next}")
    endif()
  endforeach()
  string(APPEND wrapped "${line}\n")
  set(${variable} "${wrapped}" PARENT_SCOPE)
endfunction()

# registru_program_names(VARIABLE SUFFIX): the programs' names, each with
# SUFFIX, as a phrase: "registru and Salut", "a, b and c".
function(registru_program_names variable suffix)
  set(names "")
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    list(APPEND names "${program}${suffix}")
  endforeach()
  list(POP_BACK names last)
  list(JOIN names ", " phrase)
  if(names)
    string(APPEND phrase " and ")
  endif()
  set(${variable} "${phrase}${last}" PARENT_SCOPE)
endfunction()

# What the packages say of the programs, made from their rows:
# REGISTRU_PACKAGE_SUMMARY, a line; REGISTRU_PACKAGE_DESCRIPTION, paragraphs
# of lines of at most 72 characters, one for the programs and one a program.
function(registru_package_texts)
  registru_program_names(names "")
  set(summary "small console programs: ${names}")
  set(text "")
  registru_wrap(paragraph 72 "" "" "Console programs that link only the C++ standard \
library. None of them reads input, arguments, files or the environment, and each ends with \
status 1 after one line on standard error when a write fails.")
  string(APPEND text "${paragraph}")
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    registru_wrap(paragraph 72 "" ""
      "${program} ${REGISTRU_PROGRAM_${program}_DESCRIPTION}.")
    string(APPEND text "\n${paragraph}")
  endforeach()
  set(REGISTRU_PACKAGE_SUMMARY "${summary}" PARENT_SCOPE)
  set(REGISTRU_PACKAGE_DESCRIPTION "${text}" PARENT_SCOPE)
endfunction()

# After the last row: every expected text and every page of the tree is a
# program's; cmake/installed-files.txt lists each program's files, and no
# program that is not one; the Debian package's Description is the one the
# rows make (packaging/debian/control), which configure prints where it is not.
function(registru_programs_checked)
  set(source ${PROJECT_SOURCE_DIR})
  file(GLOB expected RELATIVE ${source}/tests/expected CONFIGURE_DEPENDS
    ${source}/tests/expected/*)
  file(GLOB pages RELATIVE ${source} CONFIGURE_DEPENDS ${source}/*.1)
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    list(REMOVE_ITEM expected ${program}.txt)
    list(REMOVE_ITEM pages ${program}.1)
  endforeach()
  if(expected)
    message(FATAL_ERROR "tests/expected/: ${expected}: of no program of REGISTRU_PROGRAMS")
  elseif(pages)
    message(FATAL_ERROR "${pages}: the page of no program of REGISTRU_PROGRAMS")
  endif()

  # The programs' own lines of the installed files: each program's, and no
  # other file installed with a program's mode into bin/.
  set(list_file ${source}/cmake/installed-files.txt)
  set_property(DIRECTORY ${source} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} listed REGEX "^[a-z]+ +[0-7]+ +bin/[^/ ]+$")
  set(wanted "")
  foreach(program IN LISTS REGISTRU_PROGRAMS)
    list(APPEND wanted "linux 0755 bin/${program}" "windows 0755 bin/${program}.exe")
    file(STRINGS ${list_file} page REGEX "^linux +0644 +share/man/man1/${program}[.]1[.]gz$")
    if(NOT page)
      message(FATAL_ERROR "${list_file}: no line `linux   0644 share/man/man1/${program}.1.gz`")
    endif()
  endforeach()
  foreach(line IN LISTS listed)
    string(REGEX REPLACE " +" " " line "${line}")
    list(FIND wanted "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${list_file}: `${line}` is no program of REGISTRU_PROGRAMS")
    endif()
    list(REMOVE_AT wanted ${at})
  endforeach()
  if(wanted)
    list(JOIN wanted "`, `" wanted)
    message(FATAL_ERROR "${list_file}: no line `${wanted}`")
  endif()

  # The Debian package's Description: the summary, then each line of the
  # text after a space, an empty one as " .".
  set(control ${source}/packaging/debian/control)
  if(EXISTS ${control})
    set_property(DIRECTORY ${source} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${control})
    registru_package_texts()
    string(REGEX REPLACE "\n$" "" text "${REGISTRU_PACKAGE_DESCRIPTION}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(description "Description: ${REGISTRU_PACKAGE_SUMMARY}\n ${text}\n")
    file(READ ${control} content)
    string(LENGTH "${content}" length)
    string(LENGTH "\n${description}" tail)
    set(end "")
    if(length GREATER tail)
      math(EXPR at "${length} - ${tail}")
      string(SUBSTRING "${content}" ${at} -1 end)
    endif()
    if(NOT end STREQUAL "\n${description}")
      file(WRITE ${PROJECT_BINARY_DIR}/control-description.txt "${description}")
      message(FATAL_ERROR "${control}: the package's Description, at its end, is not the one "
        "the programs' rows make, which ${PROJECT_BINARY_DIR}/control-description.txt holds")
    endif()
  endif()
endfunction()
