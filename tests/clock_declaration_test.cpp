// What the host learns about the clock before any audio: its pin table, and that making an
// instance asks the host nothing.
#include "tests/clock_rig.h"

#include "framework/module_factory.h"
#include "framework/pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tactorium::testing {
namespace {

constexpr unsigned char markerByte = 0xA5;

// Every byte is set, pointers included, so a field the module leaves alone still equals the same
// field of another marked record. The marked pointers lead nowhere: compare them, but don't read
// them as strings.
PinProperties markedPinRecord() {
    PinProperties record;
    std::memset(&record, markerByte, sizeof record);
    return record;
}

// Goes through the instance's dispatch entry as a host does. The answer is 1 when the record was
// filled and 0 when the index has no pin.
std::int32_t getPinProperties(ClockRig& rig, std::int32_t index, PinProperties& record) {
    return dispatchEntry(rig.record, ModuleOpcodeGetPinProperties, index, 0, &record, 0.0f);
}

struct OutputRow {
    std::int32_t index;
    const char* name;
    // A pointer to member, so the table can be built without a clock and applied to the rig's with
    // `->*`.
    StepOutput ProbeClock::*writer;
};

TEST(ClockPinTable, OutputsWriteFourFieldsAndLeaveTheRest) {
    ClockRig rig;
    const PinProperties untouched = markedPinRecord();
    const OutputRow rows[] = {
        {0, "Pulse Out", &ProbeClock::pulseOut},
        {1, "Bar Start", &ProbeClock::barStartOut},
        {2, "Tempo Out", &ProbeClock::tempoOut},
        {3, "Transport Run", &ProbeClock::transportOut},
    };
    for (const OutputRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Marked afresh for each row, so that nothing written for the row before can pass for this
        // one's.
        PinProperties record = markedPinRecord();
        EXPECT_EQ(getPinProperties(rig, row.index, record), 1);
        EXPECT_EQ(record.variable, (rig.clock->*row.writer).getBufferSlot());
        EXPECT_EQ(record.direction, PinDirectionOutput);
        EXPECT_EQ(record.dataType, PinDataTypeAudioStream);
        EXPECT_STREQ(record.name, row.name);
        // Compares addresses, not text, since the marked pointer is no readable string.
        EXPECT_EQ(record.defaultValue, untouched.defaultValue);
        EXPECT_EQ(record.typeExtra, untouched.typeExtra);
        EXPECT_EQ(record.reserved24, untouched.reserved24);
        EXPECT_EQ(record.reserved28, untouched.reserved28);
    }
}

TEST(ClockPinTable, PulseDivideIsAnEnumWithItsChoiceList) {
    ClockRig rig;
    const PinProperties untouched = markedPinRecord();
    PinProperties record = markedPinRecord();
    EXPECT_EQ(getPinProperties(rig, ClockModule::PulseDividePin, record), 1);
    // An output's `variable` is its writer's buffer slot; here it is the address of the clock's
    // own field.
    EXPECT_EQ(record.variable, static_cast<void*>(&rig.clock->pulseDivide));
    EXPECT_EQ(record.direction, PinDirectionInput);
    EXPECT_EQ(record.dataType, PinDataTypeEnumValue);
    EXPECT_STREQ(record.name, "Pulse Divide");
    EXPECT_STREQ(record.defaultValue, "4");
    EXPECT_STREQ(record.typeExtra, "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1");
    EXPECT_EQ(record.reserved24, untouched.reserved24);
    EXPECT_EQ(record.reserved28, untouched.reserved28);
}

TEST(ClockPinTable, IndicesBeyondTheTableAnswerFalseAndWriteNothing) {
    ClockRig rig;
    const PinProperties untouched = markedPinRecord();
    // The first index past the end, the one after it, and two negatives down to the lowest 32-bit
    // value, which a check of the upper bound alone would let through.
    for (const std::int32_t index :
         {clockPinCount, clockPinCount + 1, -1, static_cast<std::int32_t>(0x80000000u)}) {
        SCOPED_TRACE(index);
        PinProperties record = markedPinRecord();
        EXPECT_EQ(getPinProperties(rig, index, record), 0);
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    }
}

// Global because the host callback is a plain function and can carry no state of its own.
int requestsSeen = 0;

std::intptr_t TCT_CDECL countingHost(HostRecord*, std::int32_t, std::int32_t, std::int32_t, void*,
                                     float) {
    ++requestsSeen;
    return 0;
}

TEST(ClockConstruction, AsksTheHostNothing) {
    // The count outlives a test, so a repeated run must start again from zero.
    requestsSeen = 0;
    HostRecord* record = createModuleInstance(&countingHost);
    ASSERT_NE(record, nullptr);
    // Read before the close below, so requests made while closing don't count.
    EXPECT_EQ(requestsSeen, 0);
    dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

} // namespace
} // namespace tactorium::testing
