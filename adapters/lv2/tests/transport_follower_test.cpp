#include "adapters/lv2/transport_follower.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tactorium::lv2 {
namespace {

constexpr double rate = 48000.0;
constexpr double beatsPerSampleAt120 = 120.0 / (60.0 * rate);

PositionFields position(double bar, double barBeat, double bpm, double speed) {
    PositionFields fields;
    fields.hasBar = fields.hasBarBeat = fields.hasBeatsPerBar = true;
    fields.hasBeatsPerMinute = fields.hasSpeed = true;
    fields.bar = bar;
    fields.barBeat = barBeat;
    fields.beatsPerBar = 4.0;
    fields.beatsPerMinute = bpm;
    fields.speed = speed;
    return fields;
}

TEST(TransportFollower, CarriesThePositionForwardAtTheTempoBetweenMessages) {
    TransportFollower follower(rate);
    EXPECT_FALSE(follower.heardAny());
    EXPECT_TRUE(follower.hear(1000, position(2, 1.5, 120.0, 1.0)));
    EXPECT_DOUBLE_EQ(follower.beatAt(1000), 9.5);
    EXPECT_DOUBLE_EQ(follower.beatAt(1000 + 24000), 10.5);
    // Index 0 of a call that starts at 25000 at buffer position 100 lies 100 samples earlier.
    const TimeInfo answer = follower.answerAt(25000 - 100, 100);
    EXPECT_DOUBLE_EQ(answer.beatPosition, 10.5 - 100 * beatsPerSampleAt120);
    EXPECT_EQ(answer.tempo, 120.0);
    EXPECT_EQ(answer.flags, TIME_INFO_TRANSPORT_RUNNING);
}

// Another speed carries the position at the tempo times the speed, and the module, told the
// tempo, still finds the host's position at the call's first sample.
TEST(TransportFollower, AtHalfSpeedThePositionMovesAtHalfTheTempo) {
    TransportFollower follower(rate);
    follower.hear(0, position(0, 0.0, 120.0, 1.0));
    EXPECT_FALSE(follower.hear(24000, position(0, 1.0, 120.0, 0.5)));
    EXPECT_DOUBLE_EQ(follower.beatAt(24000 + 48000), 2.0);
    const TimeInfo answer = follower.answerAt(72000 - 100, 100);
    EXPECT_DOUBLE_EQ(answer.beatPosition, 2.0 - 100 * beatsPerSampleAt120);
    EXPECT_EQ(answer.tempo, 120.0);
}

// A host that sends a rounded position every cycle: each is continuity as long as it lies
// within the tolerance of the carried one, and the carried position stays exact.
TEST(TransportFollower, RoundedPositionsWithinTheToleranceChangeNothing) {
    TransportFollower follower(rate);
    follower.hear(0, position(0, 0.0, 120.0, 1.0));
    for (std::uint64_t cycle = 1; cycle <= 400; ++cycle) {
        const std::uint64_t sample = cycle * 256;
        const double exact = static_cast<double>(sample) * beatsPerSampleAt120;
        const double tick = std::floor(exact * 1920.0) / 1920.0; // truncated to 1/1920 beat
        EXPECT_FALSE(
            follower.hear(sample, position(std::floor(tick / 4), std::fmod(tick, 4.0), 120.0, 1.0)))
            << "cycle " << cycle;
    }
    EXPECT_DOUBLE_EQ(follower.beatAt(400 * 256), 400 * 256 * beatsPerSampleAt120);
}

TEST(TransportFollower, ChangesThatCallTheModuleAfresh) {
    struct Case {
        const char* what;
        PositionFields second;
        bool changes;
        double beatAfter; // at the message's sample, 24000 samples after the first
    };
    const double tolerance = TransportFollower::continuityTolerance;
    const Case cases[] = {
        {"the same place", position(0, 1.0, 120.0, 1.0), false, 1.0},
        {"just within the tolerance", position(0, 1.0 + tolerance * 0.9, 120.0, 1.0), false, 1.0},
        {"just past the tolerance", position(0, 1.0 + tolerance * 1.1, 120.0, 1.0), true,
         1.0 + tolerance * 1.1},
        {"a jump back", position(0, 0.25, 120.0, 1.0), true, 0.25},
        {"a new tempo, in place", position(0, 1.0, 140.0, 1.0), true, 1.0},
        {"a stop", position(0, 1.0, 120.0, 0.0), true, 1.0},
        {"a bar of three beats",
         [] {
             PositionFields p = position(1, 0.0, 120.0, 1.0);
             p.beatsPerBar = 3.0;
             return p;
         }(),
         true, 3.0},
    };
    for (const Case& c : cases) {
        TransportFollower follower(rate);
        follower.hear(0, position(0, 0.0, 120.0, 1.0));
        EXPECT_EQ(follower.hear(24000, c.second), c.changes) << c.what;
        EXPECT_NEAR(follower.beatAt(24000), c.beatAfter, 1e-12) << c.what;
    }
}

TEST(TransportFollower, StoppedItHoldsThePositionAndAStartMovesOnFromIt) {
    TransportFollower follower(rate);
    follower.hear(0, position(1, 2.0, 90.0, 0.0));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000), 6.0);
    EXPECT_EQ(follower.answerAt(48000, 0).flags, 0u);
    EXPECT_DOUBLE_EQ(follower.answerAt(48000 - 10, 10).beatPosition, 6.0);
    PositionFields start;
    start.hasSpeed = true;
    start.speed = 1.0;
    EXPECT_TRUE(follower.hear(48000, start));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000 + 32000), 7.0);
}

// Missing fields keep what was heard; a frame without bar and beat moves the position by
// the frames' jump; numbers that are not usable are ignored.
TEST(TransportFollower, PartialAndUnusableMessages) {
    TransportFollower follower(rate);
    PositionFields first = position(0, 0.0, 120.0, 1.0);
    first.hasFrame = true;
    first.frame = 0.0;
    follower.hear(0, first);

    PositionFields frameOnly;
    frameOnly.hasFrame = true;
    frameOnly.frame = 24000.0 + 48000.0; // two beats further than carried
    EXPECT_TRUE(follower.hear(24000, frameOnly));
    EXPECT_DOUBLE_EQ(follower.beatAt(24000), 3.0);

    PositionFields broken = position(0, 0.0, 0.0, 1.0);
    broken.bar = std::nan("");
    broken.beatsPerMinute = -5.0;
    EXPECT_FALSE(follower.hear(48000, broken));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000), 4.0);
    EXPECT_EQ(follower.answerAt(48000, 0).tempo, 120.0);
}

} // namespace
} // namespace tactorium::lv2
