# cmake -P cmake/architecture-presets.cmake writes the cross gates' presets,
# cmake/architecture-presets.json, which CMakePresets.json includes, from the
# rows of cmake/architectures.cmake: for each row but amd64's, this
# machine's own, a configure, a build, a test and a workflow preset named as
# the row, which say what its row says. Edit the rows, or this file, and run
# it again.
#
# With -DOUTPUT=FILE it writes FILE instead; with -DCHECK=ON too, it fails
# where FILE differs from the tree's file (the lint.presets test).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
set(tree_file ${CMAKE_CURRENT_LIST_DIR}/architecture-presets.json)
if(NOT OUTPUT)
  set(OUTPUT ${tree_file})
endif()

# What every cross gate leaves out by design, its preset inheriting
# linux-cross from cmake/preset-mixins.json: its programs run on another
# machine than the one whose tools would trace them; and what the row's
# RUN and FUSED add to that, below.
set(cross_left_out fma.clang++ build.without_tests valgrind syscalls libcalls symbols instructions
  e2e.dates)
# The presets of each gate after its configure preset, in its workflow's
# order, one a line: KIND, the step's type, then what the preset holds
# beside its name and its configure preset, the row's. The last makes the
# row's .tar.gz alone, as the build's tarball target does, without the .deb
# (cmake/static.cmake).
set(steps
  "build"
  "test, \"inherits\": \"not-reproducible\""
  "package, \"variables\": {\"CPACK_REGISTRU_DEB_ARCH\": \"\"}")

# The JSON string of `value` in `variable`.
function(json_string variable value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${variable} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(kinds configure)
foreach(step IN LISTS steps)
  string(REGEX MATCH "^[a-z]+" kind "${step}")
  list(APPEND kinds ${kind})
endforeach()
foreach(kind IN LISTS kinds ITEMS workflow)
  set(${kind}_presets "")
endforeach()
foreach(name IN LISTS REGISTRU_ARCHITECTURES)
  if(name STREQUAL "amd64")
    continue()
  endif()
  json_string(quoted ${name})
  list(GET REGISTRU_ARCHITECTURE_${name}_RUN 0 runner)
  set(fused YES)
  if(REGISTRU_ARCHITECTURE_${name}_FUSED STREQUAL "none")
    set(fused NO)
  endif()
  # A row whose GoogleTest is built from source is a lean gate: Release, and
  # the checks that show the arithmetic and the harness there.
  set(lean NO)
  if(REGISTRU_ARCHITECTURE_${name}_GOOGLETEST STREQUAL "source")
    set(lean YES)
  endif()
  set(where "through qemu-user")
  if(runner STREQUAL "native")
    set(where "natively")
  endif()

  set(left_out ${cross_left_out})
  if(NOT runner STREQUAL "native")
    list(APPEND left_out e2e.alone e2e.static)
  endif()
  if(NOT fused)
    list(APPEND left_out fma)
  endif()
  if(runner STREQUAL "none")
    list(APPEND left_out unit e2e static.run)
  endif()
  # What its static programs cannot show here (STATIC_RUN).
  set(static_run "${REGISTRU_ARCHITECTURE_${name}_STATIC_RUN}")
  if(static_run MATCHES "^none;")
    list(APPEND left_out static.run e2e.static)
  elseif(static_run MATCHES "^environment;")
    list(APPEND left_out e2e.static)
  endif()
  # A lean gate registers fewer checks (REGISTRU_CHECKS), by design.
  if(lean)
    list(APPEND left_out checks)
  endif()
  list(REMOVE_DUPLICATES left_out)

  set(title "Linux on ${name} (${REGISTRU_ARCHITECTURE_${name}_TRIPLET}), cross-built")
  if(runner STREQUAL "none")
    string(APPEND title " with its tests, which cannot run here (its row in "
      "cmake/architectures.cmake says why)")
    if(fused)
      string(APPEND title "; the fma test of its object code")
    endif()
  elseif(lean)
    string(APPEND title ", Release: the unit and end-to-end tests ${where}")
    if(fused)
      string(APPEND title ", and the fma test")
    endif()
  else()
    string(APPEND title ": every test that can run there, ${where}")
  endif()

  set(inherits "\"linux-cross\"")
  if(lean)
    string(APPEND inherits ", \"lean\"")
  endif()
  json_string(title "${title}")
  json_string(left_out "${left_out}")
  string(APPEND configure_presets ",\n    {\"name\": ${quoted}, \"inherits\": [${inherits}], "
    "\"displayName\": ${title},\n      "
    "\"cacheVariables\": {\"REGISTRU_LEFT_OUT_BY_DESIGN\": ${left_out}}}")
  set(workflow "{\"type\": \"configure\", \"name\": ${quoted}}")
  foreach(step IN LISTS steps)
    string(REGEX MATCH "^([a-z]+)(.*)" step "${step}")
    string(APPEND ${CMAKE_MATCH_1}_presets
      ",\n    {\"name\": ${quoted}${CMAKE_MATCH_2}, \"configurePreset\": ${quoted}}")
    string(APPEND workflow ", {\"type\": \"${CMAKE_MATCH_1}\", \"name\": ${quoted}}")
  endforeach()
  string(APPEND workflow_presets ",\n    {\"name\": ${quoted}, \"steps\": [${workflow}]}")
endforeach()

string(CONCAT json "{\n"
  "  \"version\": 6,\n"
  "  \"vendor\": {\"registru\": \"written by cmake -P cmake/architecture-presets.cmake from the "
  "rows of cmake/architectures.cmake: edit those, and run it again\"},\n"
  "  \"include\": [\"preset-mixins.json\"]")
foreach(kind IN LISTS kinds ITEMS workflow)
  # Each preset after a comma and a line end: the first one's go.
  string(SUBSTRING "${${kind}_presets}" 1 -1 presets)
  string(APPEND json ",\n  \"${kind}Presets\": [${presets}\n  ]")
endforeach()
string(APPEND json "\n}\n")

file(WRITE ${OUTPUT} "${json}")
if(CHECK)
  file(READ ${tree_file} committed)
  if(NOT committed STREQUAL json)
    message(FATAL_ERROR "cmake/architecture-presets.json is not what the rows of "
      "cmake/architectures.cmake make of it, ${OUTPUT} (diff the two): run "
      "`cmake -P cmake/architecture-presets.cmake` and commit what it writes")
  endif()
endif()
