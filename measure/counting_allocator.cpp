/*
 * Backs the replaceable global new and delete operators with malloc and free, keeping its counters
 * and failure settings in shared file-level variables. Each form of new ends in allocate, which
 * counts the request before deciding whether it fails; each delete ends in release.
 * AllocationCounter reads and sets that same state.
 */
#include "measure/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace tactorium::measure {

namespace {

std::size_t allocations = 0;
std::size_t liveBlocks = 0;
int successesBeforeFailing = 0;
int failuresLeft = 0;
bool failEverything = false;

void* allocate(std::size_t size) noexcept {
    ++allocations;
    if (failEverything) {
        return nullptr;
    }
    // With failNext(2, 1), the first request uses up the success, the next two return null, and
    // the fourth succeeds.
    if (successesBeforeFailing > 0) {
        --successesBeforeFailing;
    } else if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    // malloc(0) may return null, which callers would take for a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++liveBlocks;
    }
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        --liveBlocks;
        std::free(block);
    }
}

} // namespace

std::size_t AllocationCounter::count() {
    return allocations;
}

std::size_t AllocationCounter::live() {
    return liveBlocks;
}

void AllocationCounter::reset() {
    // liveBlocks stays: zeroed, it would wrap below zero when an older block is released.
    allocations = 0;
    successesBeforeFailing = 0;
    failuresLeft = 0;
    failEverything = false;
}

void AllocationCounter::failNext(int n, int after) {
    successesBeforeFailing = after > 0 ? after : 0;
    failuresLeft = n;
    // allocate tests this flag first, so left set it would hide the countdown.
    failEverything = false;
}

void AllocationCounter::failAll() {
    failEverything = true;
}

} // namespace tactorium::measure

using tactorium::measure::allocate;
using tactorium::measure::release;

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwards, so the request is counted once.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
