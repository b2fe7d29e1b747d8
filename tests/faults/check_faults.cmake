# cmake -DGIT=... -DSOURCE_DIR=... -DFAULTS_DIR=... -P check_faults.cmake:
# fails, naming each, where a patch of FAULTS_DIR does not apply to the tree
# at SOURCE_DIR, or is named for no workflow preset of its CMakePresets.json,
# as CMake reads it, with the files it includes.
# git looks for no repository above SOURCE_DIR, so that a tree exported into
# another repository's folder is patched as itself.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} --list-presets=workflow
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE listed
  ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --list-presets=workflow fails in ${SOURCE_DIR}:\n${error}")
endif()
# One preset a line, its name quoted, and its display name, if any, after.
string(REGEX MATCHALL "\n  \"[^\"]+\"" workflows "${listed}")
list(TRANSFORM workflows REPLACE "^\n  \"(.*)\"$" "\\1")
get_filename_component(above ${SOURCE_DIR} DIRECTORY)
file(GLOB patches ${FAULTS_DIR}/*.patch)
if(NOT patches)
  message(FATAL_ERROR "${FAULTS_DIR} holds no patch")
endif()
set(failed "")
foreach(patch IN LISTS patches)
  get_filename_component(gate ${patch} NAME_WLE)
  if(NOT gate IN_LIST workflows)
    string(APPEND failed "${gate}.patch: no workflow preset is named ${gate}\n")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${above}
      ${GIT} apply --check ${patch}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    string(APPEND failed "${gate}.patch does not apply:\n${error}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
