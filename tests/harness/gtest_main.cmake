# The entry point of every GoogleTest program, in place of GTest::gtest_main:
# a run that runs no case fails, and in a strict build one in which a case
# skipped but for a check that REGISTRU_LEFT_OUT_BY_DESIGN names, each
# followed by a space here (gtest_main.cpp, leave_out.h).
add_library(registru_gtest_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/gtest_main.cpp)
target_link_libraries(registru_gtest_main PUBLIC GTest::gtest)
target_include_directories(registru_gtest_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(REGISTRU_STRICT)
  string(REPLACE ";" " " by_design "${REGISTRU_LEFT_OUT_BY_DESIGN}")
  target_compile_definitions(registru_gtest_main PRIVATE "REGISTRU_STRICT=\"${by_design} \"")
endif()
registru_test_target(registru_gtest_main)
