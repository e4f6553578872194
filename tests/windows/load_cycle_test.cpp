// A host loads and unloads a plug-in file whenever it scans its module folder or opens and
// closes a patch, so over a long session one process sees many thousand cycles of one file.
// Each cycle here is the whole of a short life: load, `main`, open, a few blocks, close,
// unload. Whatever the file keeps after it is unloaded piles up; the process's thread-local
// slots, handles and committed memory must end no higher than after the first hundred cycles,
// which let the process's own first-use costs settle.
#include "tests/plugin/plugin_session.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace tactorium::testing {
namespace {

constexpr std::uint32_t cycles = 20000;
constexpr std::uint32_t settlingCycles = 100;
constexpr std::uint32_t checkEvery = 1000;
constexpr std::size_t pageBytes = 4096;
// The heap's own bookkeeping may move by a page or so; a leak of a byte per cycle goes past
// this long before the end.
constexpr std::size_t committedSlack = 4 * pageBytes;

// What the process holds that an unloaded file could have left behind.
struct ProcessHoldings {
    // The lowest free thread-local slot: Windows hands out the lowest one, so a slot kept by
    // anyone raises it.
    DWORD lowestFreeSlot;
    // Open handles. Where the process cannot count them (wine answers 0), the lowest free
    // handle's place in the table stands in: handles are given out lowest first, so a handle
    // kept raises it.
    std::uintptr_t handles;
    // Bytes of committed memory over the whole address space.
    std::size_t committedBytes;
};

DWORD lowestFreeSlot() {
    const DWORD slot = TlsAlloc();
    TlsFree(slot);
    return slot;
}

std::uintptr_t handles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
        return count;
    }
    HANDLE probe = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &probe, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    CloseHandle(probe);
    // Handle values are multiples of four.
    return reinterpret_cast<std::uintptr_t>(probe) / 4;
}

std::size_t committedBytes() {
    std::size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT) {
            committed += region.RegionSize;
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) {
            break;
        }
        address = next;
    }
    return committed;
}

ProcessHoldings holdings() {
    return {lowestFreeSlot(), handles(), committedBytes()};
}

void report(std::uint32_t done, const ProcessHoldings& now) {
    std::printf("after %5u cycles: lowest free slot %lu, handles %lu, committed %zu bytes\n",
                static_cast<unsigned>(done), static_cast<unsigned long>(now.lowestFreeSlot),
                static_cast<unsigned long>(now.handles), now.committedBytes);
}

void cycle(std::uint32_t seed) {
    hostkit::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    PluginSession session(library.getEntry(), seed);
    ASSERT_TRUE(session.created());
    session.run(4);
    session.close();
}

TEST(LoadCycle, TwentyThousandCyclesLeaveNothingBehind) {
    ProcessHoldings settled{};
    for (std::uint32_t done = 1; done <= cycles; ++done) {
        ASSERT_NO_FATAL_FAILURE(cycle(done));
        if (done == settlingCycles) {
            settled = holdings();
            report(done, settled);
        }
        if (done % checkEvery != 0) {
            continue;
        }
        // Stops at the first checkpoint that shows a leak, long before the leak ends the
        // process, and says what one cycle leaves.
        const ProcessHoldings now = holdings();
        const double since = done - settlingCycles;
        report(done, now);
        EXPECT_LE(now.lowestFreeSlot, settled.lowestFreeSlot)
            << (now.lowestFreeSlot - settled.lowestFreeSlot) / since << " slots per cycle";
        EXPECT_LE(now.handles, settled.handles)
            << (now.handles - settled.handles) / since << " handles per cycle";
        EXPECT_LE(now.committedBytes, settled.committedBytes + committedSlack)
            << (double(now.committedBytes) - double(settled.committedBytes)) / since
            << " bytes per cycle";
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace tactorium::testing
