// Between two ticks a block is the writers' fills and the one request for the host's time
// information at its first sample: it allocates nothing and announces nothing, whether the outputs
// are still writing a new level or already hold it, and whether an event that changes no level
// splits the block.
#include "measure/counting_allocator.h"
#include "tests/clock_rig.h"
#include "tests/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tactorium::testing {
namespace {

using measure::AllocationCounter;
using measure::AllocationScope;

struct QuietCase {
    std::int16_t divide;
    std::uint32_t blockLength;
    bool running;
    // A "Pulse Divide" event with the choice the clock already has, in the first quiet block.
    bool splitByEvent;
};

std::ostream& operator<<(std::ostream& out, const QuietCase& c) {
    return out << "divide " << c.divide << ", blocks of " << c.blockLength
               << (c.running ? ", running" : ", stopped") << (c.splitByEvent ? ", split" : "");
}

class QuietBlock : public ::testing::TestWithParam<QuietCase> {
  protected:
    void TearDown() override { AllocationCounter::reset(); }
};

TEST_P(QuietBlock, AllocatesNothingAndAsksOnlyForTheTime) {
    const QuietCase c = GetParam();
    ClockRig rig;
    if (c.running) {
        rig.transport = Transport::runningFrom(0.0);
    }
    rig.queueDivide(0, c.divide);
    // The first tick, at sample 0: every level is new and writes for one module block (512).
    rig.block(1);
    ASSERT_EQ(rig.clock->pulseDivide, c.divide);
    const std::int32_t stillToWrite = rig.clock->pulseOut.getRemaining();
    ASSERT_GT(stillToWrite, 0);
    if (c.splitByEvent) {
        rig.queueDivide(rig.hostSample + 1, c.divide);
    }
    rig.markBuffers();
    rig.host.clear();
    rig.host.calls.reserve(32768); // the host's record of calls must not allocate in the scope

    // Blocks up to the sample before the next tick, the last one ending there.
    std::uint32_t quietSamples = 0;
    std::size_t quietCalls = 0;
    std::size_t allocations = 0;
    {
        AllocationScope scope;
        while (rig.clock->samplesToTick > 0) {
            const auto length =
                std::min(c.blockLength, static_cast<std::uint32_t>(rig.clock->samplesToTick));
            rig.block(length);
            quietSamples += length;
            quietCalls += c.splitByEvent && quietCalls == 0 ? 2 : 1;
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(rig.host.timeInfoRequests(), quietCalls);
    EXPECT_EQ(rig.host.calls.size(), quietCalls);
    EXPECT_TRUE(rig.clock->queueEmpty());

    // The fills did run: the new pulse level reached the buffer in the first quiet block.
    const auto firstBlock =
        std::min({c.blockLength, quietSamples, static_cast<std::uint32_t>(stillToWrite)});
    const std::vector<float>& pulse = rig.buffers[ClockModule::PulseOutPin];
    EXPECT_TRUE(std::all_of(pulse.begin(), pulse.begin() + firstBlock,
                            [](float level) { return level == 0.5f; }));

    // The next sample is the tick, and the host hears of it.
    rig.host.clear();
    rig.block(1);
    EXPECT_EQ(rig.host.timeInfoRequests(), 1u);
    EXPECT_EQ(rig.ticks(), (std::vector<std::uint32_t>{rig.hostSample - 1}));
}

INSTANTIATE_TEST_SUITE_P(
    BetweenTicks, QuietBlock,
    ::testing::Values(QuietCase{1, 32, true, false}, QuietCase{4, 64, false, false},
                      QuietCase{4, 512, true, true}, QuietCase{24, 256, true, true},
                      QuietCase{64, 32, false, true}, QuietCase{64, 4096, true, false}));

} // namespace
} // namespace tactorium::testing
