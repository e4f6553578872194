// The transport: positions reached on the sample, answers for index 0 of a split buffer, and
// stop, start and jump.
#include "host_kit/timeline.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tactorium::testing
