// The transport: positions reached on the sample, answers for index 0 of a split buffer, stop,
// start and jump, and positions at every distance from the anchor.
#include "host_kit/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tactorium::testing {
namespace {

TEST(Timeline, ReachesBeatsOnTheSampleAndAnswersForIndexZero) {
    hostkit::Timeline timeline(44100.0, 120.0, 0.0, true);
    // 22050 samples per beat: beat 2.5 falls exactly on sample 55125.
    EXPECT_EQ(timeline.sampleReachingBeat(2.5), 55125u);
    EXPECT_EQ(timeline.sampleReachingBeat(2.5 + 1e-9), 55126u);
    timeline.setTempo(55125, 60.0);
    EXPECT_EQ(timeline.sampleReachingBeat(3.5), 55125u + 44100u);
    // A call split at 55125 from a buffer that starts at 54784: the answer names index 0.
    const TimeInfo split = timeline.timeInfo(54784);
    EXPECT_DOUBLE_EQ(split.beatPosition + 341.0 / 44100.0, 2.5);
    EXPECT_EQ(split.flags, TIME_INFO_TRANSPORT_RUNNING);
}

TEST(Timeline, StopHoldsThePositionAndStartLocatesToTheCount) {
    hostkit::Timeline timeline(44100.0, 120.0, 4.0, true);
    timeline.stop(22050);
    EXPECT_EQ(timeline.hostBeatAt(44100), 5.0);
    EXPECT_EQ(timeline.timeInfo(44100).flags, 0u);
    EXPECT_EQ(timeline.beatAt(44100), 6.0);
    timeline.start(44100);
    EXPECT_EQ(timeline.hostBeatAt(44100), 6.0);
    timeline.jump(66150, 1.0);
    EXPECT_EQ(timeline.hostBeatAt(66150), 1.0);
    EXPECT_EQ(timeline.elapsedAt(66150), 3.0);
}

// A position is the anchor's beat plus the signed distance in samples, converted to double as a
// 64-bit integer converts, times the beats per sample: at every distance, near and past 32 bits
// either way, and where the distance no longer fits a double exactly.
TEST(Timeline, PositionsAreTheExactFormulaAtEveryDistance) {
    const std::uint64_t anchor = 3000000000u;
    hostkit::Timeline timeline(44100.0, 97.3, 0.25, true);
    timeline.jump(anchor, 0.25);
    const double perSample = timeline.beatsPerSample();
    const std::int64_t distances[] = {0,
                                      1,
                                      -1,
                                      INT32_MAX,
                                      INT32_MIN,
                                      std::int64_t{INT32_MAX} + 1,
                                      std::int64_t{INT32_MIN} - 1,
                                      std::int64_t{UINT32_MAX},
                                      std::int64_t{1} << 32,
                                      -(std::int64_t{1} << 32) - 12345,
                                      (std::int64_t{1} << 53) + 1,
                                      (std::int64_t{1} << 62) + 0x1234567,
                                      -(std::int64_t{1} << 61) - 3};
    for (const std::int64_t distance : distances) {
        const std::uint64_t sample = anchor + static_cast<std::uint64_t>(distance);
        volatile std::int64_t held = distance;
        const double expected = 0.25 + static_cast<double>(held) * perSample;
        EXPECT_EQ(timeline.beatAt(sample), expected) << "distance " << distance;
        EXPECT_EQ(timeline.timeInfo(sample).beatPosition, expected) << "distance " << distance;
    }
    EXPECT_EQ(perSample, 97.3 / (44100.0 * 60.0));
}

} // namespace
} // namespace tactorium::testing
