// Pins: values the host delivers, stored by data type; the status around the module's hook; and
// the requests a pin sends to the host for its own pin number.
#include "tests/test_module.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

namespace tactorium::testing {
namespace {

// Delivers statuses and values to pins and compares three traces: the module's variables, the
// journal entries its hook leaves, and the calls recorded by the fake host. Most tests build a
// TestRig, open it and clear the host's call list, so that requests made while opening are not
// taken for the pin's own. Where an answer matters, host.script supplies it before the pin method
// runs. One test has a module with no host at all, and one sets up a bare Pin over a local word.
constexpr std::int32_t oneOff = PinStatusOneOff;
constexpr std::int32_t staticStatus = PinStatusStatic;

// No delivery in the table below stores any of these values, so a missing store shows as well as a
// wrong one. A bool of 7 differs from both 0 and 1, the two results a bool store may leave.
PinVariables presetVariables() {
    PinVariables variables;
    variables.enumValue = 11;
    variables.boolValue = 7;
    variables.intValue = 33;
    return variables;
}

struct StoreCase {
    std::string name;
    std::int32_t pin;
    std::int32_t value;
    // The whole set of variables, not just the one the pin stores to, so a store that lands in a
    // neighbour fails too.
    PinVariables expected;
};

// Starts from the preset, so an expectation spells out just the member that changes. The lambdas
// passed here must capture nothing, since they convert to a plain function pointer.
PinVariables with(void (*change)(PinVariables&)) {
    PinVariables variables = presetVariables();
    change(variables);
    return variables;
}

// The pin sent the host exactly one request, for its own pin number, and nothing else in it.
void expectOnlyRequest(const FakeHost& host, std::int32_t code, std::int32_t pin,
                       std::int32_t value, const void* pointer) {
    // A failed ASSERT leaves this helper before calls[0] is read from an empty list; the calling
    // test goes on.
    ASSERT_EQ(host.calls.size(), 1u);
    const HostCall& call = host.calls[0];
    EXPECT_EQ(call.code, code);
    EXPECT_EQ(call.index, pin);
    EXPECT_EQ(call.value, value);
    EXPECT_EQ(call.pointer, pointer);
    EXPECT_EQ(call.opt, 0.0f);
}

// An enum keeps 16 signed bits: 0x0001FFFF is cut to 0xFFFF, which reads as -1. A bool is tested
// as a full 32-bit value before it is narrowed, so 256, whose low byte is zero, still stores 1.
TEST(Pin, DeliveredValueIsStoredWithTheWidthOfItsDataType) {
    const StoreCase cases[] = {
        {"enum keeps the low 16 bits", TestModule::EnumPin, 0x12345678,
         with([](PinVariables& v) { v.enumValue = 0x5678; })},
        {"enum 0x1FFFF", TestModule::EnumPin, 0x0001FFFF,
         with([](PinVariables& v) { v.enumValue = -1; })},
        {"enum negative", TestModule::EnumPin, -32768,
         with([](PinVariables& v) { v.enumValue = -32768; })},
        {"bool 2", TestModule::BoolPin, 2, with([](PinVariables& v) { v.boolValue = 1; })},
        {"bool -1", TestModule::BoolPin, -1, with([](PinVariables& v) { v.boolValue = 1; })},
        {"bool 256 has a zero low byte", TestModule::BoolPin, 256,
         with([](PinVariables& v) { v.boolValue = 1; })},
        {"bool minimum has three zero low bytes", TestModule::BoolPin,
         std::numeric_limits<std::int32_t>::min(), with([](PinVariables& v) { v.boolValue = 1; })},
        {"bool 0", TestModule::BoolPin, 0, with([](PinVariables& v) { v.boolValue = 0; })},
        {"int minimum", TestModule::IntPin, std::numeric_limits<std::int32_t>::min(),
         with([](PinVariables& v) { v.intValue = std::numeric_limits<std::int32_t>::min(); })},
        {"int -1", TestModule::IntPin, -1, with([](PinVariables& v) { v.intValue = -1; })},
        {"host value stores nothing", TestModule::HostValuePin, 1234, presetVariables()},
        {"audio stream stores nothing", TestModule::OutputPin, 0x1234, presetVariables()},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        rig.open();
        // Set after open(), so the comparison starts from known values whatever opening did to
        // them.
        rig.module.variables = presetVariables();
        // The output pin's slot holds a pointer to this buffer. Were the delivered 0x1234 stored
        // there, the slot would no longer compare equal to it.
        float buffer[4] = {};
        *static_cast<float**>(rig.module.output.getBufferSlot()) = buffer;
        rig.host.clear();

        rig.pin(c.pin).onHostStatus(staticStatus, c.value);

        EXPECT_EQ(rig.module.variables, c.expected);
        EXPECT_EQ(*static_cast<float**>(rig.module.output.getBufferSlot()), buffer);
        // The last number of the entry is 100 after open() with a host, and 0 in the tests that
        // skip open() or have no host.
        EXPECT_EQ(rig.entries(), (Entries{pinChange(c.pin, staticStatus, 100)}));
        // The host value pin passes its value back to the host in a request instead of storing it;
        // the other pins must send nothing.
        if (c.pin == TestModule::HostValuePin) {
            expectOnlyRequest(rig.host, HostRequestDeliverPinValue, TestModule::HostValuePin, 1234,
                              nullptr);
        } else {
            EXPECT_TRUE(rig.host.calls.empty());
        }
    }
}

TEST(Pin, CodesWithoutStoreTouchNoVariableButStoreTheStatusAndRunTheHook) {
    for (std::int32_t code : {2, 3, 5, 7, 100, -1, std::numeric_limits<std::int32_t>::min()}) {
        TestRig rig;
        // Storing 42 here in any width, or 1 as a bool, would change this pattern.
        std::int32_t word = 0x13579BDF;
        Pin pin;
        // The pin is set up directly, with a number of its own, 9, which the hook must report
        // back.
        pin.init(rig.module, 9, code, &word);
        pin.onHostStatus(2, 42);
        EXPECT_EQ(word, 0x13579BDF) << "code " << code;
        EXPECT_EQ(pin.getStatus(), 2);
        EXPECT_EQ(rig.entries(), (Entries{pinChange(9, 2, 0)})) << "code " << code;
        EXPECT_TRUE(rig.host.calls.empty());
    }
}

// The journal shows the status as the hook saw it, getStatus() what is left once onHostStatus()
// has returned. A one-off must therefore appear in the entry and read as static afterwards, while
// 2 and the negative -5 pass through unchanged.
TEST(Pin, OneOffHoldsOnlyWhileTheHookRunsAndOtherStatusesStay) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {oneOff, staticStatus}, {staticStatus, staticStatus}, {2, 2}, {-5, -5}};
    for (const auto& [delivered, after] : cases) {
        TestRig rig;
        rig.open();
        rig.pin(TestModule::IntPin).onHostStatus(delivered, 1);
        EXPECT_EQ(rig.entries(), (Entries{pinChange(TestModule::IntPin, delivered, 100)}));
        EXPECT_EQ(rig.pin(TestModule::IntPin).getStatus(), after) << "delivered " << delivered;
    }
}

TEST(Pin, WithoutCallbackStillStoresTheStatusAndRunsTheHook) {
    Journal journal;
    TestModule module(journal);
    module.open();
    Pin& hostValue = *module.getPin(TestModule::HostValuePin);
    hostValue.onHostStatus(2, 5);
    EXPECT_EQ(hostValue.getStatus(), 2);
    EXPECT_EQ(journal.entries, (Entries{pinChange(TestModule::HostValuePin, 2, 0)}));
    // With no host to receive it, this call has merely to return; the two requests after it fall
    // back to false and 0.
    hostValue.notifyOutputStatus(1000, oneOff);
    EXPECT_FALSE(hostValue.queryFlag());
    EXPECT_EQ(hostValue.sendRequest4(&journal, 3), 0);
    EXPECT_EQ(module.variables, PinVariables{});
}

TEST(Pin, NotifyOutputStatusCarriesTheTimeInThePointer) {
    TestRig rig;
    rig.open();
    rig.host.clear();
    // The largest 32-bit time has its top bit set, so it must arrive as 0xFFFFFFFF and not as -1.
    rig.pin(TestModule::OutputPin).notifyOutputStatus(0xFFFFFFFFu, oneOff);
    rig.pin(TestModule::OutputPin).notifyOutputStatus(1000, 2);
    EXPECT_EQ(rig.host.announcements(),
              (std::vector<Announcement>{{0xFFFFFFFFu, TestModule::OutputPin, oneOff},
                                         {1000, TestModule::OutputPin, 2}}));
    // An announcement holds time, pin and status, so the record and opt are checked on the raw
    // calls.
    for (const HostCall& call : rig.host.calls) {
        EXPECT_EQ(call.record, rig.record);
        EXPECT_EQ(call.opt, 0.0f);
    }
}

TEST(Pin, QueryFlagIsTrueForAnyNonZeroAnswer) {
    const std::pair<std::intptr_t, bool> cases[] = {{0, false}, {1, true}, {-1, true}, {256, true}};
    for (const auto& [answer, expected] : cases) {
        TestRig rig;
        rig.open();
        rig.host.clear();
        // The init-capture makes an ordinary variable of the structured binding, which a lambda
        // cannot capture by name before C++20.
        rig.host.script = [answer = answer](const HostCall&) -> std::optional<std::intptr_t> {
            return answer;
        };
        EXPECT_EQ(rig.pin(TestModule::BoolPin).queryFlag(), expected) << "answer " << answer;
        expectOnlyRequest(rig.host, HostRequestQueryPinFlag, TestModule::BoolPin, 0, nullptr);
    }
}

TEST(Pin, SendRequest4PassesBothArgumentsAndReturnsTheAnswer) {
    TestRig rig;
    rig.open();
    rig.host.clear();
    rig.host.script = [](const HostCall&) -> std::optional<std::intptr_t> { return -9; };
    int argument = 0;
    EXPECT_EQ(rig.pin(TestModule::EnumPin).sendRequest4(&argument, 77), -9);
    expectOnlyRequest(rig.host, HostRequestPinRequest4, TestModule::EnumPin, 77, &argument);
}

TEST(Pin, CurrentSampleReadsTheBufferAtTheClocksPosition) {
    TestRig rig(1000);
    rig.open();
    // The block size equals the buffer's length, so a position inside the block is also inside the
    // array.
    rig.request(ModuleOpcodeSetBlockSize, 0, 16);
    std::array<float, 16> buffer;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = 0.25f * float(i);
    }
    *static_cast<float**>(rig.module.output.getBufferSlot()) = buffer.data();
    std::intptr_t bufferClock = 1000;
    // Captures by reference, so later changes to bufferClock reach the answers without a new
    // script.
    rig.host.script = [&](const HostCall& call) -> std::optional<std::intptr_t> {
        if (call.code == HostRequestGetBufferClock) {
            return bufferClock;
        }
        return std::nullopt;
    };
    Pin& pin = rig.pin(TestModule::OutputPin);
    // The position is the sample clock minus the buffer clock: 1010 - 1000 = 10, and buffer[10] is
    // 0.25 * 10 = 2.5, exact in a float.
    rig.module.setSampleClock(1010);
    ASSERT_NE(pin.currentSample(), nullptr);
    EXPECT_EQ(*pin.currentSample(), 2.5f);
    EXPECT_EQ(rig.host.calls.back().index, TestModule::OutputPin);

    // Outside the block the host's buffer is not read.
    for (std::intptr_t outside : {1010 - 16, 1011, 0}) {
        bufferClock = outside;
        EXPECT_EQ(pin.currentSample(), nullptr) << "buffer clock " << outside;
    }
}

} // namespace
} // namespace tactorium::testing
