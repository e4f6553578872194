/*
 * Takes the place of the program's global operator new and delete, so that allocations made
 * through them pass one gate, which counts them and can refuse them on demand. The count and the
 * two failure settings are shared by that gate and the AllocationCounter methods. Releases go
 * straight to free and leave the count alone.
 */
#include "tests/allocation/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace tactorium::testing {

namespace {

std::size_t allocations = 0;
int failuresLeft = 0;
bool failEverything = false;

// A refused request is counted too, and each one refused by failNext uses up one of its n.
void* allocate(std::size_t size) noexcept {
    ++allocations;
    if (failEverything) {
        return nullptr;
    }
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

std::size_t AllocationCounter::count() { return allocations; }

void AllocationCounter::reset() {
    allocations = 0;
    failuresLeft = 0;
    failEverything = false;
}

// Clears failEverything, which allocate tests first and which would otherwise hide the countdown.
void AllocationCounter::failNext(int n) {
    failuresLeft = n;
    failEverything = false;
}

void AllocationCounter::failAll() { failEverything = true; }

} // namespace tactorium::testing

using tactorium::testing::allocate;

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
