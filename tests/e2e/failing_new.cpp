// Linked with failing_allocator.cpp into a program whose allocations are to
// fail: when REGISTRU_FAIL_ALLOCATION holds a number k, the k-th allocation
// through operator new, counted from the start of this unit's initialisation,
// fails with std::bad_alloc.

#include <cstdlib>

#include "failing_allocator.h"

namespace {

const bool kArmed = [] {
    const char* k = std::getenv("REGISTRU_FAIL_ALLOCATION");  // NOLINT(concurrency-mt-unsafe)
    if (k != nullptr) {
        failing_allocator::failOn(std::strtol(k, nullptr, 10));
    }
    return k != nullptr;
}();

}  // namespace
