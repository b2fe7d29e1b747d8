# Runs clang-tidy, CLANG_TIDY, with the project's own rules, on each of
# SOURCES as the build in BUILD_DIR compiles it (its compile_commands.json),
# for the target TARGET, with the C++ library and system headers INCLUDES in
# place of the host's and with clang-tidy's own compiler intrinsics. For the
# sources that a cross build alone compiles, which the lint preset never
# sees. Fails on any finding, and when a source has no compile command or
# clang-tidy does not run through.
file(READ "${BUILD_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(source IN LISTS SOURCES)
  set(found OFF)
  if(count GREATER 0)
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      if(file STREQUAL source)
        set(found ON)
        break()
      endif()
    endforeach()
  endif()
  if(NOT found)
    message(FATAL_ERROR "${BUILD_DIR}/compile_commands.json has no command for ${source}")
  endif()
endforeach()
if(SOURCES STREQUAL "")
  message(FATAL_ERROR "no source to check")
endif()
# -nostdlibinc and -nostdinc++ drop the host's C and C++ headers and keep
# clang's own intrinsics, which clang needs where it reads GCC's otherwise.
set(arguments --quiet --extra-arg=--target=${TARGET}
  --extra-arg=-nostdlibinc --extra-arg=-nostdinc++)
foreach(directory IN LISTS INCLUDES)
  list(APPEND arguments --extra-arg=-isystem${directory})
endforeach()
execute_process(COMMAND ${CLANG_TIDY} -p ${BUILD_DIR} ${arguments} ${SOURCES}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-tidy: ${result}")
endif()
list(LENGTH SOURCES checked)
message(STATUS "clang-tidy: no finding in ${checked} sources")
