// Cases known to be bad for a strict build's entry point (gtest_main.cpp):
// one skipped bare, and one left out for want of a check that no preset
// names by design. Each run alone must fail.
#include <gtest/gtest.h>

#include "leave_out.h"

TEST(LeftOutTest, SkippedBare) { GTEST_SKIP() << "skipped without leave"; }

TEST(LeftOutTest, LeftOutNotByDesign) {
    REGISTRU_LEAVE_OUT("no.such.check") << "left out for want of a check no preset names";
}
