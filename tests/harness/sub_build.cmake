# The projects that tests configure and build of their own (bounded.sh's
# sub_build) are bounded after this many seconds, rather than CTest's 60.
set(REGISTRU_SUB_BUILD_TIMEOUT 300)
# The cache settings that choose a cross build's target, which such a project
# is given too.
set(REGISTRU_TARGET_SETTINGS CMAKE_TOOLCHAIN_FILE REGISTRU_ARCHITECTURE CMAKE_SYSTEM_NAME
  CMAKE_SYSTEM_PROCESSOR CMAKE_SYSROOT CMAKE_CXX_COMPILER_TARGET)
# Writes `file`, the initial cache of a project that a test configures and
# builds of its own: `compiler` with `flags`; this build's make program, so
# that a generator's tool found only through it is found there too; whether
# warnings are errors; and this build's values of the cache variables
# `settings` that are set.
function(registru_sub_build_cache file compiler flags)
  set(lines "")
  foreach(variable IN LISTS ARGN)
    if(NOT "${${variable}}" STREQUAL "")
      string(APPEND lines "set(${variable} [==[${${variable}}]==] CACHE STRING \"\")\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "\
set(CMAKE_CXX_COMPILER [==[${compiler}]==] CACHE FILEPATH \"\")
set(CMAKE_CXX_FLAGS [==[${flags}]==] CACHE STRING \"\")
set(CMAKE_MAKE_PROGRAM [==[${CMAKE_MAKE_PROGRAM}]==] CACHE FILEPATH \"\")
set(CMAKE_COMPILE_WARNING_AS_ERROR [==[${CMAKE_COMPILE_WARNING_AS_ERROR}]==] CACHE BOOL \"\")
${lines}")
endfunction()
