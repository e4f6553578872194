// The library's boundary: the record each instance hands the host, and the two entries in it.
#include "framework/host_entries.h"
#include "framework/module_factory.h"
#include "modules/clock/clock_pins.h"
#include "tests/fake_host.h"
#include "tests/test_module.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace tactorium::testing {
namespace {

ModuleBase& moduleOf(HostRecord* record) {
    return *static_cast<ModuleBase*>(record->module);
}

// Calls through the record's own pointer, as a host does, with index and opt fixed at zero.
std::int32_t send(HostRecord* record, std::int32_t code, std::int32_t value = 0,
                  void* pointer = nullptr) {
    return record->dispatchEntry(record, code, 0, value, pointer, 0.0f);
}

TEST(HostRecord, HoldsMagicEntriesAndModuleWithEverythingElseZero) {
    HostRecord* record = createModuleInstance(nullptr);
    ASSERT_NE(record, nullptr);

    std::array<unsigned char, sizeof(HostRecord)> bytes;
    std::memcpy(bytes.data(), record, sizeof(HostRecord));
    // "QXP{" least significant byte first.
    EXPECT_EQ(bytes[0], 0x7B);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(bytes[2], 0x58);
    EXPECT_EQ(bytes[3], 0x51);
    // The top byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted
    // by 24 would not fit a signed int. Here 0x7B, 0x5000, 0x580000 and 0x51000000 combine to
    // 0x5158507B.
    const std::uint32_t word =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    EXPECT_EQ(word, 0x5158507Bu);

    EXPECT_EQ(record->dispatchEntry, &dispatchEntry);
    EXPECT_EQ(record->processEntry, &processEntry);
    EXPECT_EQ(record->fixedOne, 1);
    EXPECT_EQ(moduleOf(record).getHostRecord(), record);

    // With the written fields cleared, not one byte of the record may be set.
    HostRecord rest;
    // A byte copy rather than an assignment, because assigning a struct need not carry its padding
    // over, and the check below covers padding too.
    std::memcpy(&rest, record, sizeof rest);
    rest.magic = 0;
    rest.dispatchEntry = nullptr;
    rest.module = nullptr;
    rest.fixedOne = 0;
    rest.processEntry = nullptr;
    std::memcpy(bytes.data(), &rest, sizeof rest);
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        EXPECT_EQ(bytes[offset], 0) << "byte " << offset;
    }
    // Close deletes the module and the record with it, so it comes after the last read of either.
    send(record, ModuleOpcodeClose);
}

TEST(CreateModuleInstance, WithoutCallbackOpensToClockZeroAndTheDeclaredPins) {
    HostRecord* record = createModuleInstance(nullptr);
    ASSERT_NE(record, nullptr);
    ModuleBase& module = moduleOf(record);
    // A clock that is not zero beforehand, so that the zero read after Open shows that Open reset
    // it.
    module.setSampleClock(777);
    EXPECT_EQ(send(record, ModuleOpcodeOpen), 0);
    EXPECT_EQ(module.getSampleClock(), 0u);
    // With no callback there is no host to give a pin count, so the module's declared number
    // stands.
    EXPECT_EQ(module.getPinCount(), clockPinCount);
    // One block of 64 samples takes the clock from 0 to 64, which shows that processing also works
    // without a callback.
    record->processEntry(record, 0, 64);
    EXPECT_EQ(module.getSampleClock(), 64u);
    EXPECT_EQ(send(record, ModuleOpcodeClose), 1);
}

TEST(DispatchEntry, CloseRunsCloseThenDestroysAndAnswersOne) {
    Journal journal;
    // On the heap because Close destroys it; the journal lives outside the module so that it can
    // still be read afterwards.
    auto* module = new TestModule(journal);
    EXPECT_EQ(dispatchEntry(module->getHostRecord(), ModuleOpcodeClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(journal.destroyed);
    EXPECT_EQ(journal.entries, (Entries{closed()}));
}

TEST(DispatchEntry, ReachesTheModuleThroughTheRecordsModuleField) {
    Journal journal;
    TestModule module(journal);
    TestModule other(journal);
    HostRecord* record = module.getHostRecord();
    // From here the record belongs to one module but names another, which tells apart an entry
    // that follows the field from one that works back from the record's address.
    record->module = &other;
    dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, 99, nullptr, 0.0f);
    processEntry(record, 0, 10);
    EXPECT_EQ(other.getBlockSize(), 99);
    EXPECT_EQ(other.getSampleClock(), 10u);
    // The record's owner must be untouched: still at its initial block size of 1024 and at clock
    // 0.
    EXPECT_EQ(module.getBlockSize(), 1024);
    EXPECT_EQ(module.getSampleClock(), 0u);
    // Points the record back at its owner before both modules go out of scope.
    record->module = &module;
}

TEST(ProcessEntry, PassesOffsetAndCountToProcess) {
    TestRig rig;
    rig.module.setSampleClock(100);
    rig.process(16, 48);
    EXPECT_EQ(rig.entries(), (Entries{run(16, 48, 100)}));
    // Only the count moves the clock: 100 + 48 = 148, with the offset of 16 left out.
    EXPECT_EQ(rig.module.getSampleClock(), 148u);
}

} // namespace
} // namespace tactorium::testing
