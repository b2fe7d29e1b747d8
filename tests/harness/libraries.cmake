# The libraries the tests link beside GoogleTest.

# The register's unit again, without the entry point of registru, for the
# tests and benchmarks to link. clang-tidy reads Clienti.cpp once, as a unit
# of registru; this copy holds nothing that one does not.
add_library(registru_register OBJECT ${PROJECT_SOURCE_DIR}/Clienti.cpp)
target_compile_definitions(registru_register PRIVATE REGISTRU_NO_MAIN)
target_link_libraries(registru_register PUBLIC registru_model)
registru_program_target(registru_register)
set_target_properties(registru_register PROPERTIES CXX_CLANG_TIDY "")

# A replacement global operator new that counts blocks and fails the
# allocation it is told to: for the alloc tests, and for registru_failing_new
# of the end-to-end tests.
add_library(failing_allocator OBJECT ${CMAKE_CURRENT_LIST_DIR}/failing_allocator.cpp)
target_include_directories(failing_allocator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
registru_test_target(failing_allocator)
