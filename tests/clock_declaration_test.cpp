// What the host learns about the clock before any audio: identity, pin table, pins it adds.
#include "tests/clock_rig.h"

#include "framework/module_factory.h"
#include "framework/pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tactorium::testing {
namespace {

constexpr unsigned char markerByte = 0xA5;

PinProperties markedPinRecord() {
    PinProperties record;
    std::memset(&record, markerByte, sizeof record);
    return record;
}

std::int32_t getPinProperties(ClockRig& rig, std::int32_t index, PinProperties& record) {
    return dispatchEntry(rig.record, ModuleOpcodeGetPinProperties, index, 0, &record, 0.0f);
}

struct OutputRow {
    std::int32_t index;
    const char* name;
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
        PinProperties record = markedPinRecord();
        EXPECT_EQ(getPinProperties(rig, row.index, record), 1);
        EXPECT_EQ(record.variable, (rig.clock->*row.writer).bufferSlot());
        EXPECT_EQ(record.direction, static_cast<std::int32_t>(PinDirection::Output));
        EXPECT_EQ(record.dataType, static_cast<std::int32_t>(PinDataType::AudioStream));
        EXPECT_STREQ(record.name, row.name);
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
    EXPECT_EQ(record.variable, static_cast<void*>(&rig.clock->pulseDivide));
    EXPECT_EQ(record.direction, static_cast<std::int32_t>(PinDirection::Input));
    EXPECT_EQ(record.dataType, static_cast<std::int32_t>(PinDataType::EnumValue));
    EXPECT_STREQ(record.name, "Pulse Divide");
    EXPECT_STREQ(record.defaultValue, "4");
    EXPECT_STREQ(record.typeExtra, "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1");
    EXPECT_EQ(record.reserved24, untouched.reserved24);
    EXPECT_EQ(record.reserved28, untouched.reserved28);
}

TEST(ClockPinTable, IndicesBeyondTheTableAnswerFalseAndWriteNothing) {
    ClockRig rig;
    const PinProperties untouched = markedPinRecord();
    for (const std::int32_t index : {5, 6, -1, static_cast<std::int32_t>(0x80000000u)}) {
        SCOPED_TRACE(index);
        PinProperties record = markedPinRecord();
        EXPECT_EQ(getPinProperties(rig, index, record), 0);
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    }
}

TEST(ClockIdentity, ModulePropertiesWriteExactlyThreeWords) {
    // The host's record is larger than the three words the module owns.
    struct HostModuleRecord {
        ModuleProperties head;
        unsigned char tail[64];
    };
    HostModuleRecord record;
    std::memset(&record, markerByte, sizeof record);
    HostModuleRecord untouched = record;

    ClockRig rig;
    EXPECT_EQ(dispatchEntry(rig.record, ModuleOpcodeGetModuleProperties, 0, 0, &record, 0.0f), 1);
    EXPECT_STREQ(record.head.name, "Tactorium2");
    EXPECT_STREQ(record.head.identifier, "Patchloom Tactorium V2");
    EXPECT_STREQ(record.head.credit, "by Zembrin");
    EXPECT_EQ(std::memcmp(record.tail, untouched.tail, sizeof record.tail), 0);
}

TEST(ClockConstruction, StartsAtTheFirstPulseOfABarWithTheDefaultDivide) {
    ProbeClock clock(nullptr);
    EXPECT_EQ(clock.pulseIndex, -1);
    EXPECT_EQ(clock.beatIndex, -1);
    EXPECT_EQ(clock.samplesToTick, 0);
    EXPECT_EQ(clock.carry, 0.0f);
    EXPECT_EQ(clock.phaseError, 0.0f);
    EXPECT_EQ(clock.beatsPerBar, 4);
    EXPECT_EQ(clock.pulseDivide, ClockModule::defaultPulseDivide);
    for (const StepOutput* out :
         {&clock.pulseOut, &clock.barStartOut, &clock.tempoOut, &clock.transportOut}) {
        EXPECT_EQ(out->getValue(), 0.0f);
    }
}

int requestsSeen = 0;

std::intptr_t TCT_CDECL countingHost(HostRecord*, std::int32_t, std::int32_t, std::int32_t, void*,
                                     float) {
    ++requestsSeen;
    return 0;
}

TEST(ClockConstruction, AsksTheHostNothing) {
    requestsSeen = 0;
    HostRecord* record = createModuleInstance(&countingHost);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(requestsSeen, 0);
    dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

TEST(ClockPins, HostPinsBeyondTheTableServePulseDivide) {
    ClockRig rig(44100.0f, 7);
    ASSERT_EQ(rig.clock->getPinCount(), 7);
    for (const std::int32_t index : {5, 6}) {
        SCOPED_TRACE(index);
        Pin* pin = rig.clock->getPin(index);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->getDataType(), static_cast<std::int32_t>(PinDataType::EnumValue));
        EXPECT_EQ(pin->getVariable(), static_cast<void*>(&rig.clock->pulseDivide));
    }
    rig.queueDivide(10, 8, 5);
    rig.block(64);
    EXPECT_EQ(rig.clock->pulseDivide, 8);
    rig.queueDivide(rig.hostSample + 10, 2, 6);
    rig.block(64);
    EXPECT_EQ(rig.clock->pulseDivide, 2);
}

TEST(ClockPins, AFewHostPinsLeaveTheDeclaredFive) {
    for (const std::intptr_t hostPins : {0, 3, 5}) {
        ClockRig rig(44100.0f, hostPins);
        EXPECT_EQ(rig.clock->getPinCount(), ClockModule::declaredPinCount);
    }
}

TEST(ClockPins, PulseDivideKeepsTheLow16BitsOfADeliveredValue) {
    struct Case {
        std::int32_t delivered;
        std::int16_t stored;
    };
    for (const Case c : {Case{8, 8}, Case{65536 + 8, 8}, Case{65535, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.delivered);
        ClockRig rig;
        rig.queueDivide(100, c.delivered);
        rig.block(64);
        EXPECT_EQ(rig.clock->pulseDivide, 4);
        rig.block(64);
        EXPECT_EQ(rig.clock->pulseDivide, c.stored);
    }
}

} // namespace
} // namespace tactorium::testing
