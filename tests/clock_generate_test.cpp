#include "tests/clock_rig.h"

#include <gtest/gtest.h>

namespace tactorium::testing {
namespace {

using Ticks = std::vector<std::uint32_t>;

Ticks firstN(const Ticks& ticks, std::size_t n) {
    return Ticks(ticks.begin(), ticks.begin() + std::min(n, ticks.size()));
}

TEST(FreeRun, TicksAt44100And120Bpm) {
    ClockRig rig;
    rig.run(100000, 512);
    EXPECT_EQ(firstN(rig.ticks(), 9),
              (Ticks{0, 2757, 5513, 8269, 11025, 13782, 16538, 19294, 22050}));
    EXPECT_EQ(firstN(rig.changesOf(ClockModule::BarStartPin), 4), (Ticks{0, 2757, 88200, 90957}));
    EXPECT_EQ(rig.clock->tempoOut.getValue(), 12.0f);
    EXPECT_TRUE(rig.changesOf(ClockModule::TransportRunPin).empty());
}

TEST(Lock, FromBeat10Point3WithBlocksOf512) {
    ClockRig rig;
    rig.transport = {120.0, 10.3, true};
    rig.run(40000, 512);
    EXPECT_EQ(firstN(rig.ticks(), 9), (Ticks{0, 2, 2759, 2761, 5518, 7167, 9923, 12679, 15435}));
    const Ticks bars = rig.changesOf(ClockModule::BarStartPin);
    ASSERT_GE(bars.size(), 3u);
    EXPECT_EQ(bars[2], 37485u);
}

} // namespace
} // namespace tactorium::testing
