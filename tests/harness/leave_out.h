// Leaving a case out where this machine or build cannot give its run: a
// skip, which a strict build (REGISTRU_STRICT, the checks that its preset
// leaves out by design, each followed by a space) allows only where its
// preset names the check, as registru_leave_out does on configure. The
// entry point (gtest_main.cpp) fails a strict run in which a case skipped
// without leave (a bare GTEST_SKIP), and marks each case left out by
// design, for CTest to count it skipped.
#ifndef REGISTRU_TESTS_LEAVE_OUT_H
#define REGISTRU_TESTS_LEAVE_OUT_H

#include <gtest/gtest.h>

#include <string>

namespace registru {

// Whether the running case may be left out for want of `check`; it is
// recorded as given leave where it may.
bool mayLeaveOut(const std::string& check);

// Gives the running case leave to be left out for want of `check`, in
// every build: where what it lacks comes of the place of the build's own
// folder, which no preset can know.
void leaveOutWhereBuilt(const std::string& check);

// What a case left out for want of `check` says first: why it is skipped,
// or that this strict build may not leave it out.
std::string leaveOutHeadline(const std::string& check);

}  // namespace registru

// Ends the running case, as GTEST_SKIP() does, for want of CHECK: skipped
// where it may be left out, failed where this strict build may not leave it
// out. What follows `<<` says why: REGISTRU_LEAVE_OUT("e2e.user") << reason.
// A macro, as GTEST_SKIP() is: it returns from the test body.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define REGISTRU_LEAVE_OUT(check)                                                         \
    return ::testing::internal::AssertHelper(                                             \
               ::registru::mayLeaveOut(check) ? ::testing::TestPartResult::kSkip          \
                                              : ::testing::TestPartResult::kFatalFailure, \
               __FILE__, __LINE__, ::registru::leaveOutHeadline(check).c_str()) =         \
               ::testing::Message()

// Ends the running case, skipped, for want of CHECK, where the place of the
// build's folder leaves it out (leaveOutWhereBuilt).
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define REGISTRU_LEAVE_OUT_WHERE_BUILT(check)                                    \
    return ::registru::leaveOutWhereBuilt(check),                                \
           ::testing::internal::AssertHelper(                                    \
               ::testing::TestPartResult::kSkip, __FILE__, __LINE__,             \
               (std::string(check) + " left out where this build is").c_str()) = \
               ::testing::Message()

#endif
