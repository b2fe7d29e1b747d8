// With failing_allocator.cpp, a library to preload into a program
// (LD_PRELOAD) whose allocations are to fail: when REGISTRU_FAIL_ALLOCATION
// holds a number k, the k-th allocation through operator new, counted from
// the library's start, fails with std::bad_alloc.

#include <cstdlib>

#include "failing_allocator.h"

namespace {

// Runs as the library starts: before the program's own initialisers, after
// those of the libraries it needs.
const bool kArmed = [] {
    const char* k = std::getenv("REGISTRU_FAIL_ALLOCATION");  // NOLINT(concurrency-mt-unsafe)
    if (k != nullptr) {
        failing_allocator::failOn(std::strtol(k, nullptr, 10));
    }
    return k != nullptr;
}();

}  // namespace
