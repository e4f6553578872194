// StepOutput: one block's worth of writes after each change of level, then silence; every
// change announced once, with its sample time.
#include "tests/test_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace tactorium::testing {
namespace {

// No test sets this level, so a position still holding it was not written since the last refill.
constexpr float marker = -7.0f;
constexpr std::int32_t oneOff = PinStatusOneOff;

// An opened TestModule whose output writes into a marker-filled buffer.
class StepOutputTest : public ::testing::Test {
  protected:
    // Opening comes first because announcements need the pin array. The host's call log is cleared
    // last, so tests count only what happens after the set-up.
    void SetUp() override {
        rig.open();
        // The slot holds a raw pointer into this vector. Later refills keep the size at 512, so
        // the storage stays put and the pointer stays valid.
        buffer.assign(512, marker);
        *static_cast<float**>(output().getBufferSlot()) = buffer.data();
        rig.host.clear();
    }

    StepOutput& output() { return rig.module.output; }
    void setBlockSize(std::int32_t size) { rig.request(ModuleOpcodeSetBlockSize, 0, size); }

    // Positions [from, to) that hold `level`, and every other position the marker.
    void expectWritten(std::size_t from, std::size_t to, float level) {
        // Bits are compared rather than values, so 0.0f and -0.0f count as different. With from
        // equal to to, the whole buffer must still hold the marker. A mismatch ends this helper at
        // the first bad position, but the calling test goes on.
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const float expected = i >= from && i < to ? level : marker;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(buffer[i]),
                      std::bit_cast<std::uint32_t>(expected))
                << "position " << i;
        }
    }

    std::vector<Announcement> announcements() const { return rig.host.announcements(); }

    TestRig rig;
    std::vector<float> buffer;
};

TEST_F(StepOutputTest, FreshOutputWritesZeroIntoTheFirst200SamplesAndThenNothing) {
    EXPECT_EQ(output().getRemaining(), 200);
    // Asking for 256 samples when 200 remain must leave positions 200 to 255 untouched.
    output().fill(0, 256);
    expectWritten(0, 200, 0.0f);
    EXPECT_EQ(output().getRemaining(), 0);
    output().fill(256, 100);
    expectWritten(0, 200, 0.0f);
}

TEST_F(StepOutputTest, TheFirstRunSpansCalls) {
    output().fill(0, 150);
    // An empty request in the middle of a run must use up nothing: 200 - 150 leaves 50 both before
    // and after it.
    output().fill(150, 0);
    EXPECT_EQ(output().getRemaining(), 50);
    output().fill(150, 100);
    expectWritten(0, 200, 0.0f);
    EXPECT_EQ(output().getRemaining(), 0);
}

TEST_F(StepOutputTest, ChangeAnnouncesOnceAndRunsForOneBlock) {
    setBlockSize(64);
    // Uses up the initial run of 200, and the refill after it removes those zeros, so that only
    // writes of the new level can show up below.
    output().fill(0, 256);
    buffer.assign(buffer.size(), marker);

    output().set(1000, 0.5f);
    EXPECT_EQ(output().getValue(), 0.5f);
    EXPECT_EQ(output().getRemaining(), 64);
    EXPECT_EQ(announcements(), (std::vector<Announcement>{{1000, TestModule::OutputPin, oneOff}}));
    expectWritten(0, 0, 0.0f); // set writes nothing itself

    // The first call writes 10 to 49 and leaves 64 - 40 = 24 samples. The second therefore stops
    // after position 73, although it was asked for 40.
    output().fill(10, 40);
    output().fill(50, 40);
    expectWritten(10, 74, 0.5f);
    EXPECT_EQ(output().getRemaining(), 0);
}

TEST_F(StepOutputTest, SettingTheCurrentLevelChangesNothing) {
    output().fill(0, 256);
    output().set(1000, 0.0f);
    EXPECT_EQ(output().getRemaining(), 0);
    EXPECT_TRUE(announcements().empty());
    output().fill(256, 10);
    expectWritten(0, 200, 0.0f);

    setBlockSize(8);
    output().set(2000, 0.25f);
    output().fill(0, 3);
    // Three of the eight samples are gone by now. Setting the same level again must neither
    // restart the run at 8 nor add a second announcement.
    output().set(2001, 0.25f);
    EXPECT_EQ(output().getRemaining(), 5);
    EXPECT_EQ(announcements().size(), 1u);
}

TEST_F(StepOutputTest, SignedZerosAreEqualAndTheStoredZeroKeepsItsSign) {
    // -0.0f compares equal to the initial 0.0f, so this is no change and the stored bits stay all
    // zero.
    output().set(10, -0.0f);
    EXPECT_TRUE(announcements().empty());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(output().getValue()), 0u);

    setBlockSize(4);
    output().set(20, 1.0f);
    // Coming from 1.0f this is a real change, so the negative zero is stored with its sign. The
    // log is then cleared so that only the last set is judged, which must not replace the stored
    // -0.0f.
    output().set(30, -0.0f);
    rig.host.clear();
    output().set(40, 0.0f);
    EXPECT_TRUE(announcements().empty());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(output().getValue()), 0x80000000u);
}

TEST_F(StepOutputTest, EveryNaNIsAChangeAndItsBitsReachTheBuffer) {
    setBlockSize(4);
    const float quiet = std::bit_cast<float>(0xFFC00123u);
    const float signalling = std::bit_cast<float>(0x7FA00001u);
    // The quiet NaN appears twice because a NaN never compares equal, not even to itself, so the
    // repeat must also count as a change.
    const float levels[] = {quiet, quiet, signalling, 1.0f};
    std::uint32_t time = 100;
    std::size_t position = 0;
    for (float level : levels) {
        // In the first pass this takes two samples of the initial run, and the set below must
        // replace the 198 left with 4. In later passes the previous run is already used up. Each
        // pass covers six positions, the last four of them with the new level.
        output().fill(static_cast<std::int32_t>(position), 2);
        output().set(time, level);
        EXPECT_EQ(output().getRemaining(), 4);
        output().fill(static_cast<std::int32_t>(position + 2), 4);
        for (std::size_t i = position + 2; i < position + 6; ++i) {
            // Comparing as floats would fail for every NaN, so the bit patterns are compared.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(buffer[i]), std::bit_cast<std::uint32_t>(level))
                << "position " << i;
        }
        position += 6;
        time += 10;
    }
    EXPECT_EQ(announcements(), (std::vector<Announcement>{{100, TestModule::OutputPin, oneOff},
                                                          {110, TestModule::OutputPin, oneOff},
                                                          {120, TestModule::OutputPin, oneOff},
                                                          {130, TestModule::OutputPin, oneOff}}));
}

TEST_F(StepOutputTest, EveryRunLengthAtEveryAlignmentWritesExactlyItsPositions) {
    // Short runs, runs of whole quads and runs with a partial quad at their end, each starting
    // at every position of a quad.
    setBlockSize(64);
    // The level must differ in each round, or set would see no change and the run would not start
    // again at 64. For example, offset 2 with count 5 writes positions 2 to 6 and leaves 59.
    float level = 1.0f;
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t count = 1; count <= 13; ++count) {
            std::fill(buffer.begin(), buffer.end(), marker);
            output().set(0, level);
            output().fill(static_cast<std::int32_t>(offset), static_cast<std::int32_t>(count));
            SCOPED_TRACE(::testing::Message() << "offset " << offset << ", count " << count);
            expectWritten(offset, offset + count, level);
            EXPECT_EQ(output().getRemaining(), 64 - static_cast<std::int32_t>(count));
            level += 1.0f;
        }
    }
}

TEST_F(StepOutputTest, BlockSizeZeroNeverWritesTheNewLevel) {
    setBlockSize(0);
    // The change also cuts off the initial run: the remaining count goes from 200 to 0, while the
    // announcement is still made.
    output().set(5, 0.5f);
    EXPECT_EQ(output().getRemaining(), 0);
    output().fill(0, 100);
    expectWritten(0, 0, 0.0f);
    EXPECT_EQ(announcements().size(), 1u);
}

TEST_F(StepOutputTest, NegativeBlockSizeStopsWritingUntilTheNextChange) {
    setBlockSize(-3);
    output().set(5, 0.5f);
    EXPECT_EQ(output().getRemaining(), -3);
    // The negative remainder must neither be written as a length nor counted further down; it
    // stays at -3 until a later change replaces it.
    output().fill(0, 100);
    expectWritten(0, 0, 0.0f);
    EXPECT_EQ(output().getRemaining(), -3);

    setBlockSize(8);
    output().set(6, 0.75f);
    output().fill(0, 100);
    expectWritten(0, 8, 0.75f);
}

TEST_F(StepOutputTest, NegativeCountWritesAndChangesNothing) {
    // Subtracting a negative count would lengthen the run, -1 turning 200 into 201, so the
    // remainder is checked along with the buffer. The smallest int32 is included because it has no
    // positive counterpart.
    for (std::int32_t count : {-1, std::numeric_limits<std::int32_t>::min()}) {
        output().fill(0, count);
        expectWritten(0, 0, 0.0f);
        EXPECT_EQ(output().getRemaining(), 200);
    }
}

TEST_F(StepOutputTest, WithoutBufferFillWritesAndChangesNothing) {
    *static_cast<float**>(output().getBufferSlot()) = nullptr;
    // Without a buffer the run must not advance, so that all 200 samples are still written once
    // the buffer is back.
    output().fill(0, 64);
    EXPECT_EQ(output().getRemaining(), 200);
    *static_cast<float**>(output().getBufferSlot()) = buffer.data();
    output().fill(0, 256);
    expectWritten(0, 200, 0.0f);
}

TEST(StepOutput, SetWithoutPinArrayChangesTheLevelAndAnnouncesNothing) {
    // This rig is never opened, so there is no pin array. The level and the run length must still
    // change, and the host must see no call at all.
    TestRig rig;
    rig.request(ModuleOpcodeSetBlockSize, 0, 16);
    rig.module.output.set(50, 0.5f);
    EXPECT_EQ(rig.module.output.getValue(), 0.5f);
    EXPECT_EQ(rig.module.output.getRemaining(), 16);
    EXPECT_TRUE(rig.host.calls.empty());
}

} // namespace
} // namespace tactorium::testing
