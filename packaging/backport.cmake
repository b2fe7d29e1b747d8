# The source package as built on a stable release of Debian: a backport of
# the one packaging/debian/ makes for unstable, as Debian's backports make
# theirs. Its version is unstable's with ~bpoN+1, older than unstable's and
# than a later release's backport, so that an upgrade replaces it; its
# changelog gains that version's entry, for the release's backports; and
# its control file asks for no more than the release has. Elsewhere (testing,
# unstable, another distribution) the source package is left as it is.
#
# Included by cmake/packages.cmake; or, on a copy of the debian/ folder, as
#   cmake -D REGISTRU_DEBIAN=FOLDER -P packaging/backport.cmake
# (the package gate does so before apt-get build-dep).

# The stable releases, by /etc/os-release's VERSION_ID: the codename, the
# highest debhelper compatibility level that is stable there, the
# Standards-Version its lintian knows as current, and the source package's
# Priority and Rules-Requires-Root, which its lintian or its dpkg want said
# ("-": not said, as testing's lintian wants their defaults left unsaid).
set(REGISTRU_BACKPORTS
  "12 bookworm 13 4.6.2 optional no"
  "13 trixie   13 4.7.2 optional -")

# Its code holds to CMake 3.25's policies wherever it is read, as a script
# (which would take no policy) or from CPack's.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
# registru_backport(DEBIAN VERSION): rewrites the debian/ folder DEBIAN for
# the release this machine runs, if it is one above, and sets VERSION to the
# source package's version.
function(registru_backport folder version)
  set(changelog ${folder}/changelog)
  set(control ${folder}/control)
  file(READ ${changelog} log)
  if(NOT log MATCHES "^([-a-z0-9.+]+) \\(([^)]+)\\) unstable; urgency=[a-z]+\n")
    message(FATAL_ERROR "${changelog}: its first entry is not one for unstable")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(unstable ${CMAKE_MATCH_2})
  # The entry's maintainer, and its date, which the backport's follows by a
  # second: each entry must be newer than the one below, and the build's
  # date (SOURCE_DATE_EPOCH) is that of its first entry's.
  if(NOT log MATCHES "\n -- ([^\n]+)  [^\n]+\n")
    message(FATAL_ERROR "${changelog}: its first entry has no trailer line")
  endif()
  set(maintainer "${CMAKE_MATCH_1}")
  set(${version} ${unstable} PARENT_SCOPE)

  set(os_release /etc/os-release)
  if(NOT EXISTS ${os_release})
    set(os_release /usr/lib/os-release)
  endif()
  if(NOT EXISTS ${os_release})
    return()
  endif()
  file(STRINGS ${os_release} fields REGEX "^(ID|VERSION_ID)=")
  set(id "")
  set(version_id "")
  foreach(field IN LISTS fields)
    string(REGEX REPLACE "^([A-Z_]+)=\"?([^\"]*)\"?$" "\\1;\\2" field "${field}")
    list(GET field 0 key)
    list(GET field 1 value)
    if(key STREQUAL "ID")
      set(id ${value})
    else()
      set(version_id ${value})
    endif()
  endforeach()
  if(NOT id STREQUAL "debian")
    return()
  endif()
  set(release "")
  foreach(row IN LISTS REGISTRU_BACKPORTS)
    string(REGEX REPLACE " +" ";" row "${row}")
    list(GET row 0 number)
    if(number STREQUAL version_id)
      set(release ${row})
    endif()
  endforeach()
  if(NOT release)
    return()
  endif()
  list(GET release 1 codename)
  list(GET release 2 compat)
  list(GET release 3 standards)
  list(GET release 4 priority)
  list(GET release 5 rules_requires_root)

  execute_process(COMMAND dpkg-parsechangelog -l ${changelog} -S Timestamp
    OUTPUT_VARIABLE timestamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR timestamp "${timestamp} + 1")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 date -u -R -d @${timestamp}
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(backport "${unstable}~bpo${version_id}+1")
  file(WRITE ${changelog} "\
${name} (${backport}) ${codename}-backports; urgency=medium

  * Rebuild for ${codename}-backports.

 -- ${maintainer}  ${date}

${log}")
  set(${version} ${backport} PARENT_SCOPE)

  file(READ ${control} fields)
  string(REGEX REPLACE "debhelper-compat \\(= [0-9]+\\)" "debhelper-compat (= ${compat})"
    fields "${fields}")
  string(REGEX REPLACE "\nStandards-Version: [0-9.]+\n" "\nStandards-Version: ${standards}\n"
    fields "${fields}")
  if(NOT priority STREQUAL "-")
    string(REPLACE "\nMaintainer:" "\nPriority: ${priority}\nMaintainer:" fields "${fields}")
  endif()
  if(NOT rules_requires_root STREQUAL "-")
    string(REPLACE "\nStandards-Version:"
      "\nRules-Requires-Root: ${rules_requires_root}\nStandards-Version:" fields "${fields}")
  endif()
  if(NOT fields MATCHES "debhelper-compat \\(= ${compat}\\)"
      OR NOT fields MATCHES "\nStandards-Version: ${standards}\n")
    message(FATAL_ERROR "${control}: no debhelper-compat or Standards-Version to backport")
  endif()
  file(WRITE ${control} "${fields}")
endfunction()
cmake_policy(POP)

if(DEFINED REGISTRU_DEBIAN)
  registru_backport(${REGISTRU_DEBIAN} version)
  message("${version}")
endif()
