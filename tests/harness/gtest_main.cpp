// The entry point of every GoogleTest program of the suite: GoogleTest's
// own, but that a run that runs no case fails, as one whose filter or shard
// matches nothing would otherwise pass having checked nothing. Asked for its
// cases (--gtest_list_tests), it lists them and runs none, as it should.
//
// Nothing of the caller's environment reaches it (GTEST_FILTER, GTEST_SHARD_*
// are dropped: harness/reset_environment.cmake) but REGISTRU_GTEST_FILTER,
// the way to run some cases of a program that is one test, as under an
// emulator: it is the filter where none is given on the command line, as
// CTest gives each case of a program it runs case by case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
    const char* filter = std::getenv("REGISTRU_GTEST_FILTER");
    if (filter != nullptr && !GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(filter) == "*") {
        GTEST_FLAG_SET(filter, filter);
    }
    const int status = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) {
        return status;
    }
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << argv[0] << ": ran no test case: the filter or shard it was given "
                  << "matches none\n";
        return 1;
    }
    return status;
}
