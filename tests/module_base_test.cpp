// The module base: request dispatch, defaults, and the pin array that open builds.
#include "tests/test_module.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tactorium::testing {
namespace {

// Sends requests to modules through dispatch and checks the answer, the state the getters show and
// the calls that reached the host. Plain ModuleBase objects show the defaults, TruthfulModule
// replaces the description hooks with a chosen answer, and TestRig adds a recording host, a
// journal of hook calls and an event queue. The Open tests fix the host's clock and pin count
// first and look at pins only after open, because open builds the pin array from those answers.
std::int32_t dispatchTo(ModuleBase& module, std::int32_t code, std::int32_t index = 0,
                        std::int32_t value = 0, void* pointer = nullptr, float opt = 0.0f) {
    return module.dispatch(code, index, value, pointer, opt);
}

TEST(ModuleBase, SampleRateAndBlockSizeTakeTheirOwnArgumentOfTheRequest) {
    ModuleBase module(nullptr);
    // The arguments a request must ignore carry decoys: the rate has to come from opt, not from 7
    // or 8. The fraction in 48000.25 is exact in a float, so it can be compared without a
    // tolerance and would be lost on a detour through an integer.
    EXPECT_EQ(dispatchTo(module, ModuleOpcodeSetSampleRate, 7, 8, nullptr, 48000.25f), 0);
    // The block size comes from value, not from index 7 or opt 9. Even -3 is kept as given, with
    // no clamping.
    EXPECT_EQ(dispatchTo(module, ModuleOpcodeSetBlockSize, 7, -3, nullptr, 9.0f), 0);
    EXPECT_EQ(module.getSampleRate(), 48000.25f);
    EXPECT_EQ(module.getBlockSize(), -3);

    dispatchTo(module, ModuleOpcodeSetSampleRate, 0, 0, nullptr, 1e-3f);
    EXPECT_EQ(module.getSampleRate(), 1e-3f);
}

TEST(ModuleBase, DescriptionQueriesAnswerZeroAndLeaveTheHostsRecordAsItWas) {
    ModuleBase module(nullptr);
    std::array<unsigned char, 64> record;
    // A non-zero fill exposes a default hook that clears the record as well as one that writes
    // into it.
    record.fill(0xA5);
    const auto before = record;
    for (std::int32_t code : {ModuleOpcodeGetPinProperties, ModuleOpcodeGetModuleProperties,
                              ModuleOpcodeRequest4, ModuleOpcodeRequest5}) {
        EXPECT_EQ(dispatchTo(module, code, 0, 0, record.data()), 0) << "code " << code;
    }
    EXPECT_EQ(record, before);
}

// Answers every description query with one chosen truth byte.
class TruthfulModule : public ModuleBase {
  public:
    explicit TruthfulModule(TruthValue answer) : ModuleBase(nullptr), answer(answer) {}
    TruthValue getModuleProperties(ModuleProperties*) override { return answer; }
    TruthValue getPinProperties(std::int32_t, PinProperties*) override { return answer; }
    TruthValue answerRequest4(void*) override { return answer; }
    TruthValue answerRequest5(void*) override { return answer; }

    TruthValue answer;
};

// An override may return any non-zero byte for true, but the host must see 1. Comparing with the
// exact number catches 255 passed through as 255 or widened to -1.
TEST(ModuleBase, TruthAnswersBecomeExactlyOneOrZero) {
    const std::array<std::pair<TruthValue, std::int32_t>, 4> cases{
        {{0, 0}, {1, 1}, {2, 1}, {255, 1}}};
    for (const auto& [truth, expected] : cases) {
        TruthfulModule module(truth);
        PinProperties record{};
        for (std::int32_t code : {ModuleOpcodeGetPinProperties, ModuleOpcodeGetModuleProperties,
                                  ModuleOpcodeRequest4, ModuleOpcodeRequest5}) {
            EXPECT_EQ(dispatchTo(module, code, 0, 0, &record), expected)
                << "code " << code << ", truth byte " << int(truth);
        }
    }
}

TEST(ModuleBase, UnknownCodesAnswerZeroAndChangeNothing) {
    TestRig rig(500, 7);
    rig.open();
    // Open makes host calls of its own, so they are dropped here; the empty list below then speaks
    // for the unknown codes alone.
    rig.host.clear();
    PinProperties record{};
    // The negative codes matter if dispatch ever becomes a table lookup: a check of the upper
    // bound alone would let -1 and the minimum through.
    for (std::int32_t code : {11, 14, 1000, -1, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(rig.request(code, 1, 2, &record, 3.0f), 0) << "code " << code;
    }
    EXPECT_TRUE(rig.host.calls.empty());
    EXPECT_TRUE(rig.entries().empty());
    EXPECT_TRUE(rig.queueEmpty());
    // The clock and the pin count must still be the 500 and 7 given to the rig. No request in this
    // test sets a rate or block size, so those two must keep their starting values.
    EXPECT_EQ(rig.module.getSampleClock(), 500u);
    EXPECT_EQ(rig.module.getSampleRate(), 44100.0f);
    EXPECT_EQ(rig.module.getBlockSize(), 1024);
    EXPECT_EQ(rig.module.getPinCount(), 7);
}

TEST(ModuleBase, CloseRunsCloseAndDispatchAnswersZero) {
    TestRig rig;
    // This goes straight to the module. The close hook runs once, and the module object is still
    // alive afterwards, as the journal's destroyed flag shows.
    EXPECT_EQ(rig.module.dispatch(ModuleOpcodeClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(rig.entries(), (Entries{closed()}));
    EXPECT_FALSE(rig.journal.destroyed);
}

TEST(ModuleBase, QueueEmptyAnswersOneUntilAnEventIsQueued) {
    TestRig rig;
    EXPECT_EQ(rig.request(ModuleOpcodeQueryQueueEmpty), 1);
    // Nothing calls process here, so the event stays queued and the answer turns from 1 to 0.
    rig.queueHook(100, 0);
    EXPECT_EQ(rig.request(ModuleOpcodeQueryQueueEmpty), 0);
}

TEST(ModuleBase, PinPropertiesPastTheLastDeclaredPinAnswerZeroAndWriteNothing) {
    TestRig rig;
    PinProperties record;
    std::memset(&record, 0xA5, sizeof record);
    PinProperties before = record;
    // Pins count from 0, so the declared count itself is the first index without a description.
    EXPECT_EQ(rig.request(ModuleOpcodeGetPinProperties, TestModule::declaredPinCount, 0, &record),
              0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_EQ(rig.request(ModuleOpcodeGetPinProperties, TestModule::IntPin, 0, &record), 1);
    EXPECT_EQ(record.variable, &rig.module.variables.intValue);
    // The refused query left the 0xA5 pattern in place and the successful one does not touch
    // defaultValue either. A caller must not take every field as filled in just because the answer
    // is 1.
    EXPECT_EQ(record.defaultValue, before.defaultValue);
}

TEST(Open, AsksForTheSampleClockThenThePinCountAndNothingElse) {
    TestRig rig(12345, 0);
    EXPECT_EQ(rig.request(ModuleOpcodeOpen), 0);
    ASSERT_EQ(rig.host.calls.size(), 2u);
    EXPECT_EQ(rig.host.calls[0].code, HostRequestGetSampleClock);
    EXPECT_EQ(rig.host.calls[1].code, HostRequestGetPinCount);
    // Apart from the code, these requests carry only the record, which tells the host which
    // instance is asking.
    for (const HostCall& call : rig.host.calls) {
        EXPECT_EQ(call.record, rig.record);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.pointer, nullptr);
        EXPECT_EQ(call.opt, 0.0f);
    }
    EXPECT_EQ(rig.module.getSampleClock(), 12345u);
}

TEST(Open, ArrayHoldsTheLargerOfTheHostsAndTheDeclaredCount) {
    struct Case {
        std::intptr_t hostCount;
        std::int32_t pins;
    };
    // The expected size is the larger of the host's answer and the 5 declared pins: 7 stays 7,
    // while 3 is raised to 5. Negative answers lose to 5 in the same way.
    const Case cases[] = {
        {7, 7},
        {5, 5},
        {3, 5},
        {0, 5},
        {-1, 5},
        {std::numeric_limits<std::int32_t>::min(), 5},
        // Too many to hold: the declared pins alone.
        {std::numeric_limits<std::int32_t>::max(), 5},
    };
    for (const Case& c : cases) {
        TestRig rig(0, c.hostCount);
        rig.open();
        EXPECT_EQ(rig.module.getPinCount(), c.pins) << "host count " << c.hostCount;
        // Every pin in the array has to be set up, including those past the declared five: each
        // knows its own index and owner and starts out static.
        for (std::int32_t k = 0; k < rig.module.getPinCount(); ++k) {
            EXPECT_EQ(rig.pin(k).getIndex(), k);
            EXPECT_EQ(rig.pin(k).getOwner(), &rig.module);
            EXPECT_EQ(rig.pin(k).getStatus(), PinStatusStatic);
        }
    }
}

TEST(Open, DeclaredPinsTakeTheirDescription) {
    TestRig rig(0, 0);
    rig.open();
    TestModule& module = rig.module;
    // The position in this list is the pin number. The audio pin's variable is the slot that holds
    // the buffer pointer, not the samples themselves.
    const std::pair<void*, PinDataType> expected[] = {
        {&module.variables.enumValue, PinDataTypeEnumValue},
        {&module.variables.boolValue, PinDataTypeBoolValue},
        {&module.variables.trailingGuard, PinDataTypeHostValue},
        {module.output.getBufferSlot(), PinDataTypeAudioStream},
        {&module.variables.intValue, PinDataTypeIntValue},
    };
    for (std::int32_t k = 0; k < TestModule::declaredPinCount; ++k) {
        EXPECT_EQ(rig.pin(k).getVariable(), expected[k].first) << "pin " << k;
        EXPECT_EQ(rig.pin(k).getDataType(), static_cast<std::int32_t>(expected[k].second))
            << "pin " << k;
    }
}

// The query that ends the list may leave anything in open's record; the extra pins still copy
// the last declared pin.
TEST(Open, PinsBeyondTheDeclaredOnesShareTheLastDeclaredPinsTypeAndVariable) {
    // With scribble on, the failing query for pin 5 alters the record. Pins 5 and 6 must therefore
    // be built from what was kept of pin 4, not from the record as that query left it.
    for (bool scribble : {false, true}) {
        TestRig rig(0, 7);
        rig.module.scribbleWhenUndeclared = scribble;
        rig.open();
        ASSERT_EQ(rig.module.getPinCount(), 7);
        for (std::int32_t k : {5, 6}) {
            EXPECT_EQ(rig.pin(k).getVariable(), &rig.module.variables.intValue);
            EXPECT_EQ(rig.pin(k).getDataType(), PinDataTypeIntValue);
        }
        rig.queuePinValue(0, 6, 0, 4242);
        // A block of zero samples still delivers an event that is due at the current clock.
        rig.process(0, 0);
        EXPECT_EQ(rig.module.variables.intValue, 4242);
        EXPECT_EQ(rig.module.scribbleTarget, 0);
        // Pin 6 shares pin 4's variable but keeps its own number, so the hook is told 6. The pin
        // change comes before the run.
        EXPECT_EQ(rig.entries(), (Entries{pinChange(6, 0, 0), run(0, 0, 0)}));
    }
}

TEST(Open, ModuleWithoutPinsGivesHostPinsNoVariable) {
    TestRig rig(0, 3);
    // This must be set before open, which is when the descriptions are read.
    rig.module.declaredPins = 0;
    rig.open();
    ASSERT_EQ(rig.module.getPinCount(), 3);
    for (std::int32_t k = 0; k < 3; ++k) {
        // With no declared pin there is nothing to copy, so the variable stays null. The value 9
        // sent below is stored nowhere, yet the hook still runs.
        EXPECT_EQ(rig.pin(k).getVariable(), nullptr);
    }
    rig.queuePinValue(0, 1, 0, 9);
    rig.process(0, 0);
    EXPECT_EQ(rig.entries(), (Entries{pinChange(1, 0, 0), run(0, 0, 0)}));
}

TEST(Open, SecondOpenBuildsAFreshArrayFromTheNewCounts) {
    TestRig rig(10, 7);
    rig.open();
    rig.queuePinValue(10, 1, 2, 1);
    rig.process(0, 0);
    // Status 2 stays after the event, so finding the static status after the second open proves
    // that the pin was rebuilt.
    ASSERT_EQ(rig.pin(1).getStatus(), 2);

    rig.host.sampleClock = 20;
    rig.host.pinCount = 0;
    rig.open();
    EXPECT_EQ(rig.module.getPinCount(), 5);
    // The array shrank from 7 to 5 pins, and an index past its end answers null.
    EXPECT_EQ(rig.module.getPin(5), nullptr);
    EXPECT_EQ(rig.pin(1).getStatus(), PinStatusStatic);
    EXPECT_EQ(rig.module.getSampleClock(), 20u);
}

TEST(CallHost, WithoutCallbackAnswersZero) {
    ModuleBase module(nullptr);
    EXPECT_EQ(module.callHost(HostRequestGetSampleClock, 0, 0, nullptr, 0.0f), 0);
}

} // namespace
} // namespace tactorium::testing
