# Test code is held to the programs' warnings. It is compiled without
# optimisation, as what it tests, the objects of the programs and of the
# model, is built as the build type says, and the optimiser would only add
# to its compile time; AS_BUILT keeps the build type's optimisation, for the
# benchmark. clang-tidy's static analyzer takes the standard library's
# functions as given there rather than walking through them, most of the
# analyzer's time on these units, as what they do with the library runs
# under ASan and UBSan in the sanitize build. TEST_BODIES, for the units of
# GoogleTest's and Google Benchmark's tests, leaves the analyzer out, and
# keeps every other check: there it walks the frameworks' macros, most of
# clang-tidy's time, and the bodies run under ASan and UBSan besides; the
# harness, the failing allocator, the bad program and the preloaded library
# keep it. UNITY compiles the target's sources as one unit, which reads the
# headers they share once rather than once a source, most of their compile
# time; not where clang-tidy reads each unit, as it would then check the
# combined one alone (the lint build, which also shows that each source
# includes what it uses). HACKING.md's CI's time gives the ratios.
function(registru_test_target target)
  cmake_parse_arguments(arg "AS_BUILT;TEST_BODIES;UNITY" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${REGISTRU_WARNINGS})
  if(NOT arg_AS_BUILT)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(arg_UNITY AND NOT CMAKE_CXX_CLANG_TIDY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  if(CMAKE_CXX_CLANG_TIDY)
    set(tidy "${CMAKE_CXX_CLANG_TIDY};\
--extra-arg=-Xclang;--extra-arg=-analyzer-config;\
--extra-arg=-Xclang;--extra-arg=c++-stdlib-inlining=false")
    if(arg_TEST_BODIES)
      list(APPEND tidy "--checks=-clang-analyzer-*")
    endif()
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${tidy}")
  endif()
endfunction()
