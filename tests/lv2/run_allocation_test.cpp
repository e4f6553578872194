// run() allocates nothing: not at a start, a relocation, a tempo change, a stop or a change
// of the divide, in cycles short and long. The binary counts every operator new, the
// plug-in's included.
#include "measure/counting_allocator.h"
#include "tests/lv2/lv2_rig.h"
#include "tests/lv2/midi_clock_rig.h"

#include <gtest/gtest.h>

namespace tactorium::testing {
namespace {

using measure::AllocationScope;

TEST(ClockPluginAllocation, RunAllocatesNothing) {
    Lv2Rig rig(0, 512);
    ASSERT_TRUE(rig.instantiated());
    rig.activate();
    rig.run(64);
    {
        // Activating a used instance brings up a fresh module: the counter sees what the
        // plug-in allocates.
        AllocationScope scope;
        rig.activate();
        ASSERT_GT(scope.count(), 0u);
    }

    struct Cycle {
        std::uint32_t count;
        std::vector<HostPosition> messages;
        float divide;
    };
    const std::vector<Cycle> cycles = {
        {256, {playingAt(0, 0.0, 120.0)}, 4.0f},
        {512, {}, 4.0f},
        {300, {playingAt(17, 9.5, 120.0)}, 24.0f},
        {2000, {playingAt(0, 10.0, 97.0), playingAt(1500, 2.0, 97.0)}, 7.0f},
        {512, {playingAt(100, 3.0, 97.0, 0.0)}, 64.0f},
        {512, {playingAt(0, 3.0, 97.0, 1.0)}, 1.0f},
    };
    for (int round = 0; round < 20; ++round) {
        for (const Cycle& cycle : cycles) {
            rig.divide = cycle.divide;
            rig.prepare(cycle.count, cycle.messages);
            {
                AllocationScope scope;
                rig.runPrepared();
                EXPECT_EQ(scope.count(), 0u) << "round " << round << ", cycle of " << cycle.count;
            }
            rig.collect();
        }
    }
    // Runs of no samples, the divide changed before each: more of them in a row than the
    // module's event pool holds.
    for (int run = 0; run < 200; ++run) {
        rig.divide = run % 2 == 0 ? 8.0f : 16.0f;
        rig.prepare(0, {});
        AllocationScope scope;
        rig.runPrepared();
        EXPECT_EQ(scope.count(), 0u) << "empty run " << run;
    }
}

// The MIDI clock's run() neither: at a start from 0 and from elsewhere, jumps, a stop, a
// locate while stopped, in every mode and with the clock while stopped.
TEST(MidiClockAllocation, RunAllocatesNothing) {
    MidiClockRig rig(48000.0, 512);
    ASSERT_TRUE(rig.instantiated());
    rig.activate();
    struct Cycle {
        std::uint32_t count;
        std::vector<HostPosition> messages;
    };
    const std::vector<Cycle> cycles = {
        {256, {playingAt(0, 0.0, 120.0)}},
        {512, {}},
        {300, {playingAt(17, 9.3, 120.0)}},
        {2000, {playingAt(0, 10.0, 97.0), playingAt(1500, 2.0, 97.0)}},
        {512, {playingAt(100, 3.0, 97.0, 0.0)}},
        {512, {playingAt(10, 7.7, 97.0, 0.0)}},
        {512, {playingAt(0, 7.7, 97.0, 1.0)}},
    };
    for (int round = 0; round < 12; ++round) {
        rig.messages = static_cast<float>(round % 3);
        rig.clockWhileStopped = static_cast<float>(round / 3 % 2);
        rig.resumeLead = round < 6 ? 0.0f : 300.0f;
        for (const Cycle& cycle : cycles) {
            rig.prepare(cycle.count, cycle.messages);
            {
                AllocationScope scope;
                rig.runPrepared();
                EXPECT_EQ(scope.count(), 0u) << "round " << round << ", cycle of " << cycle.count;
            }
            rig.collect();
        }
    }
    EXPECT_GT(rig.received.size(), 100u);
}

} // namespace
} // namespace tactorium::testing
