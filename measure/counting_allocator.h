// Replaces the global allocator in the binary it is linked into: counts every allocation and
// can make the next ones fail, to show what the code does without memory.
#pragma once

#include <cstddef>

namespace tactorium::measure {

struct AllocationCounter {
    // Allocations made through any form of operator new since the last reset.
    static std::size_t count();
    static void reset();
    // Blocks allocated and not yet released; reset leaves it alone, so compare two readings.
    static std::size_t live();
    // After `after` more allocations succeed, the next `n` fail (nothrow forms answer null,
    // others throw bad_alloc); negative n: none fail. Counted allocations include failed ones.
    static void failNext(int n, int after = 0);
    // Every allocation from now on fails, until failNext or reset.
    static void failAll();
};

// Counts the allocations made while it lives.
class AllocationScope {
  public:
    AllocationScope() { AllocationCounter::reset(); }
    ~AllocationScope() { AllocationCounter::reset(); }
    std::size_t count() const { return AllocationCounter::count(); }
};

} // namespace tactorium::measure
