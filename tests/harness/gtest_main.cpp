// The entry point of every GoogleTest program of the suite: GoogleTest's
// own, but that a run that runs no case fails, as one whose filter or shard
// matches nothing would otherwise pass having checked nothing. Asked for its
// cases (--gtest_list_tests), it lists them and runs none, as it should.
//
// In a strict build, a case that skipped without leave (leave_out.h) fails
// the run; one left out by design is marked with kLeftOutByDesign, which
// CTest takes for a skip.
//
// Nothing of the caller's environment reaches it (GTEST_FILTER, GTEST_SHARD_*
// are dropped: harness/reset_environment.cmake) but REGISTRU_GTEST_FILTER,
// the way to run some cases of a program that is one test, as under an
// emulator: it is the filter where none is given on the command line, as
// CTest gives each case of a program it runs case by case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "leave_out.h"

namespace {

// The line that marks a case left out by design, in a strict build: what
// registru_gtest gives CTest as the case's SKIP_REGULAR_EXPRESSION.
const char* const kLeftOutByDesign = "REGISTRU_LEFT_OUT_BY_DESIGN";

std::string currentCase() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? std::string()
                           : std::string(info->test_suite_name()) + "." + info->name();
}

// The cases given leave to be left out, and those of them for want of a
// check that this strict build's preset names.
std::set<std::string>& givenLeave() {
    static std::set<std::string> cases;
    return cases;
}

bool strict() {
#ifdef REGISTRU_STRICT
    return true;
#else
    return false;
#endif
}

bool leftOutByDesign([[maybe_unused]] const std::string& check) {
#ifdef REGISTRU_STRICT
    return std::string(" " REGISTRU_STRICT).find(" " + check + " ") != std::string::npos;
#else
    return true;
#endif
}

// Each case that was skipped: marked where it had leave, and otherwise, in
// a strict build, named among the cases that fail the run.
class Skips : public testing::EmptyTestEventListener {
public:
    explicit Skips(std::vector<std::string>& withoutLeave) : withoutLeave(&withoutLeave) {}

private:
    void OnTestEnd(const testing::TestInfo& info) override {
        if (!info.result()->Skipped()) {
            return;
        }
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        if (givenLeave().count(name) != 0) {
            if (strict()) {
                std::cout << kLeftOutByDesign << " names what " << name << " lacks\n";
            }
        } else if (strict()) {
            withoutLeave->push_back(name);
        }
    }
    std::vector<std::string>* withoutLeave;
};

}  // namespace

bool registru::mayLeaveOut(const std::string& check) {
    if (!leftOutByDesign(check)) {
        return false;
    }
    givenLeave().insert(currentCase());
    return true;
}

void registru::leaveOutWhereBuilt(const std::string& check) {
    givenLeave().insert(currentCase());
    std::cout << check << ": left out where this build's folder is\n";
}

std::string registru::leaveOutHeadline(const std::string& check) {
    if (mayLeaveOut(check)) {
        return check + " left out";
    }
    return check + ", which this strict build may not leave out";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test starts a thread
    const char* filter = std::getenv("REGISTRU_GTEST_FILTER");
    if (filter != nullptr && !GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(filter) == "*") {
        GTEST_FLAG_SET(filter, filter);
    }
    std::vector<std::string> withoutLeave;
    // GoogleTest owns the listener once appended, and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new Skips(withoutLeave));
    const int status = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) {
        return status;
    }
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << argv[0] << ": ran no test case: the filter or shard it was given "
                  << "matches none\n";
        return 1;
    }
    for (const std::string& name : withoutLeave) {
        std::cerr << argv[0] << ": " << name << " was skipped, which a strict build allows only "
                  << "for a check its preset leaves out by design (REGISTRU_LEAVE_OUT)\n";
    }
    return withoutLeave.empty() ? status : 1;
}
