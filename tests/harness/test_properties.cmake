# Properties every test carries. In a coverage build each test writes its
# profile where the report, which runs after them all, finds it
# (tests/coverage/); under wine each test needs the wine fixture (wine.cmake).
set(REGISTRU_TEST_PROPERTIES)
if(REGISTRU_COVERAGE)
  set(REGISTRU_PROFILE_DIR ${PROJECT_BINARY_DIR}/profiles)
  set(REGISTRU_TEST_PROPERTIES
    FIXTURES_REQUIRED coverage
    ENVIRONMENT "LLVM_PROFILE_FILE=${REGISTRU_PROFILE_DIR}/%p.profraw")
endif()
if(REGISTRU_WINE_PREFIX)
  list(APPEND REGISTRU_TEST_PROPERTIES FIXTURES_REQUIRED wine)
endif()
