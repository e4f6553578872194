// Fixed workloads for counting instructions under callgrind, a figure that does not depend on
// the machine's speed. Every case runs a clock at 44100 Hz and 120 bpm with the transport
// running from beat 0, and sends the requests it measures through the record's entries; what
// only prepares a case goes straight to the module's operations, so that callgrind, collecting
// inside the entries alone (`--toggle-collect=processEntry`), leaves it out.
//
//   fixed_render render clock BLOCK DIVIDE   about a minute in blocks of BLOCK
//   fixed_render render dense BLOCK          as many samples written into four buffers
//   fixed_render quiet                       single-sample calls with no tick in them, the
//                                            call after each tick among them
//   fixed_render tick first                  single-sample calls that each hold one tick, each
//                                            with the call after it
//   fixed_render tick two|one                calls from a tick up to the next one, with it
//                                            or without it
//   fixed_render events K in-order|random BLOCK
//                                            blocks of BLOCK with K "Pulse Divide" events
//                                            queued before each (K = 0: none)
//
// Prints one line: the number of units measured (samples, calls, ticks or events; blocks for
// K = 0), the allocations made while measuring, and, for events, the allocations of the first
// block, in which the event pool grows to what the host queues at once.
#include "bench/clock_instance.h"
#include "measure/counting_allocator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace tactorium::bench {
namespace {

using Path = ClockInstance::Path;
using tactorium::measure::AllocationCounter;

constexpr std::uint64_t renderSamples = 2646016; // just over 60 seconds, 5168 blocks of 512
// At 120 bpm and 44100 Hz a pulse of divide 4 is 2 x 2756.25 samples; locked from beat 0, the
// ticks fall where the exact times round up to whole samples.
constexpr std::int32_t tickDivide = 4;
constexpr double halfPeriod = 2756.25;
constexpr int measuredTicks = 200;
// The ticks' calls go into buffers of this length.
constexpr std::uint32_t tickBufferLength = 4096;
constexpr int eventWarmupBlocks = 4;
// Blocks measured with events: as many as make 64 blocks of 4096.
constexpr std::uint32_t eventSamples = 64 * 4096;

struct Result {
    std::uint64_t units = 0;
    std::size_t allocations = 0;
    std::size_t firstBlockAllocations = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fixed_render: %s\n", what);
    std::exit(1);
}

std::uint64_t tickAt(int k) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(k) * halfPeriod));
}

[[gnu::noinline]] void renderClock(ClockInstance& clock, std::uint64_t blocks) {
    for (std::uint64_t i = 0; i < blocks; ++i) {
        clock.block();
    }
}

using DenseBuffers = std::array<std::vector<float>, ClockInstance::outputCount>;

[[gnu::noinline]] void renderDense(DenseBuffers& buffers, std::uint64_t blocks) {
    for (std::uint64_t i = 0; i < blocks; ++i) {
        for (std::vector<float>& buffer : buffers) {
            std::fill(buffer.begin(), buffer.end(), 0.5f);
            asm volatile("" : : "r"(buffer.data()) : "memory");
        }
    }
}

Result render(bool dense, std::uint32_t blockLength, std::int32_t divide) {
    const std::uint64_t blocks = renderSamples / blockLength;
    Result result;
    if (dense) {
        DenseBuffers buffers;
        for (std::vector<float>& buffer : buffers) {
            buffer.assign(blockLength, 0.0f);
        }
        AllocationCounter::reset();
        renderDense(buffers, blocks);
        result.allocations = AllocationCounter::count();
    } else {
        ClockInstance clock(blockLength, divide);
        AllocationCounter::reset();
        renderClock(clock, blocks);
        result.allocations = AllocationCounter::count();
    }
    result.units = blocks * blockLength;
    return result;
}

// Calls of one sample from the sample after each tick up to the sample before the next: with
// a module block of 1, the outputs owe nothing there.
Result quiet() {
    ClockInstance clock(1, tickDivide, tickBufferLength);
    Result result;
    for (int k = 0; k < measuredTicks; ++k) {
        clock.skip(tickAt(k) + 1 - clock.hostPosition());
        const std::uint64_t edges = clock.pulseEdges();
        AllocationCounter::reset();
        while (clock.hostPosition() < tickAt(k + 1)) {
            clock.block(1, Path::Entry);
            ++result.units;
        }
        result.allocations += AllocationCounter::count();
        if (clock.pulseEdges() != edges) {
            fail("a tick fell among the quiet calls");
        }
    }
    return result;
}

// The call of one sample at each tick, the first tick of its call, which locks to the answer
// that the call's first sample asked for, and the call of one sample after it, which takes up
// what the tick leaves. Two quiet calls' cost is in them too.
Result firstTick() {
    ClockInstance clock(1, tickDivide, tickBufferLength);
    Result result;
    for (int k = 1; k <= measuredTicks; ++k) {
        clock.skip(tickAt(k) - clock.hostPosition());
        const std::uint64_t edges = clock.pulseEdges();
        AllocationCounter::reset();
        clock.block(1, Path::Entry);
        clock.block(1, Path::Entry);
        result.allocations += AllocationCounter::count();
        if (clock.pulseEdges() != edges + 1) {
            fail("no tick where one was expected");
        }
        ++result.units;
    }
    return result;
}

// Calls from one tick to the next, with the next one in the call (`withSecond`) or just
// after it: the difference is a further tick of a call, which neither asks nor locks. Without
// the second tick the calls follow each other; with it, what lies between two of them is
// skipped. Either way no tick falls outside the calls counted once they have begun, so the
// host's callback is called only from inside them, where callgrind can leave it out.
Result tickPairs(bool withSecond) {
    ClockInstance clock(1, tickDivide, tickBufferLength);
    Result result;
    const int step = withSecond ? 2 : 1;
    for (int k = 1; k <= step * measuredTicks; k += step) {
        clock.skip(tickAt(k) - clock.hostPosition());
        const std::uint64_t edges = clock.pulseEdges();
        AllocationCounter::reset();
        const auto length = static_cast<std::uint32_t>(tickAt(k + 1) - tickAt(k));
        clock.block(withSecond ? length + 1 : length, Path::Entry);
        result.allocations += AllocationCounter::count();
        if (clock.pulseEdges() != edges + (withSecond ? 2 : 1)) {
            fail("not the ticks expected in a call from a tick");
        }
        ++result.units;
    }
    return result;
}

// `perBlock` events at distinct samples of each block (the midpoints of equal parts), queued
// in time order or in an order shuffled the same way in every run.
Result events(std::uint32_t perBlock, bool shuffled, std::uint32_t blockLength) {
    ClockInstance clock(blockLength, tickDivide);
    const auto eventBlocks = static_cast<int>(eventSamples / blockLength);
    std::vector<std::uint32_t> order(perBlock);
    std::uint32_t seed = 2463534242u;
    Result result;
    for (int b = 0; b < eventWarmupBlocks + eventBlocks; ++b) {
        std::iota(order.begin(), order.end(), 0u);
        if (shuffled) {
            for (std::uint32_t i = perBlock; i > 1; --i) {
                seed = seed * 1664525u + 1013904223u;
                std::swap(order[i - 1], order[(seed >> 8) % i]);
            }
        }
        const bool measured = b >= eventWarmupBlocks;
        const Path path = measured ? Path::Entry : Path::Uncounted;
        AllocationCounter::reset();
        for (std::uint32_t i : order) {
            clock.queueDivide((2 * i + 1) * blockLength / (2 * perBlock), path);
        }
        clock.block(blockLength, path);
        if (b == 0) {
            result.firstBlockAllocations = AllocationCounter::count();
        }
        if (measured) {
            result.allocations += AllocationCounter::count();
            result.units += perBlock != 0 ? perBlock : 1;
        }
    }
    return result;
}

} // namespace
} // namespace tactorium::bench

int main(int argc, char** argv) {
    using namespace tactorium::bench;
    const std::vector<std::string> args(argv + 1, argv + argc);
    Result result;
    if (args.size() == 4 && args[0] == "render" && args[1] == "clock") {
        result = render(false, static_cast<std::uint32_t>(std::stoul(args[2])),
                        static_cast<std::int32_t>(std::stol(args[3])));
    } else if (args.size() == 3 && args[0] == "render" && args[1] == "dense") {
        result = render(true, static_cast<std::uint32_t>(std::stoul(args[2])), 0);
    } else if (args.size() == 1 && args[0] == "quiet") {
        result = quiet();
    } else if (args.size() == 2 && args[0] == "tick" && args[1] == "first") {
        result = firstTick();
    } else if (args.size() == 2 && args[0] == "tick" && (args[1] == "two" || args[1] == "one")) {
        result = tickPairs(args[1] == "two");
    } else if (args.size() == 4 && args[0] == "events" &&
               (args[2] == "in-order" || args[2] == "random")) {
        const auto perBlock = static_cast<std::uint32_t>(std::stoul(args[1]));
        const auto blockLength = static_cast<std::uint32_t>(std::stoul(args[3]));
        if (blockLength == 0 || blockLength > eventSamples || perBlock > blockLength / 2) {
            fail("a block of 1 to 262144 samples and at most half a block of events");
        }
        result = events(perBlock, args[2] == "random", blockLength);
    } else {
        std::fprintf(stderr, "usage: fixed_render render clock BLOCK DIVIDE | render dense BLOCK "
                             "| quiet | tick first|two|one | events K in-order|random BLOCK\n");
        return 2;
    }
    std::printf("%llu %zu %zu\n", static_cast<unsigned long long>(result.units), result.allocations,
                result.firstBlockAllocations);
    return 0;
}
