/*
 * Replaces global operator new and operator delete with counting wrappers over malloc and free.
 * The forms of new defined here end in allocate() and those of delete in release(), so single
 * objects and arrays share the same counters. A test calls failOn(), runs its code, then reads the
 * counters.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

long live = 0;
long asked = 0;
long failAt = 0;
std::size_t lastAsked = 0;

// The allocation that every replaced operator new goes through; null when it
// is made to fail or malloc has no memory.
void* allocate(std::size_t size) noexcept {
    ++asked;
    lastAsked = size;
    // The count is raised first, so a failAt of 0 matches nothing. After failOn(2), request 1
    // succeeds, 2 fails and 3 succeeds again.
    if (asked == failAt) {
        return nullptr;
    }
    // malloc(0) may return null, which would pass for a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++live;
    }
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        --live;
        std::free(block);
    }
}

void* allocateOrThrow(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

namespace failing_allocator {

long liveBlocks() { return live; }

long allocations() { return asked; }

std::size_t lastSize() { return lastAsked; }

// Leaves live alone, as blocks allocated earlier may still be freed later.
void failOn(long k) {
    asked = 0;
    failAt = k;
}

}  // namespace failing_allocator

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return allocate(size);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
