#ifndef FAILING_ALLOCATOR_H
#define FAILING_ALLOCATOR_H

#include <cstddef>

// Control of the replacement global operator new and operator delete that
// failing_allocator.cpp links into a test program, or into a copy of
// registru for the end-to-end tests (failing_new.cpp). They count
// the blocks that are live and can be told to fail a chosen allocation with
// std::bad_alloc (the nothrow forms return null instead). Single-threaded use
// only.
namespace failing_allocator {

// Blocks allocated through operator new and not freed yet.
long liveBlocks();

// Allocations asked for since the last call of failOn().
long allocations();

// Size in bytes of the last allocation asked for.
std::size_t lastSize();

// Makes the k-th allocation from now on fail, or none if k is 0, and starts
// counting allocations afresh.
void failOn(long k);

}  // namespace failing_allocator

#endif
