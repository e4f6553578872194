// The library's boundary: the record each instance hands the host, and the two entries in it.
#include "framework/host_entries.h"
#include "framework/module_factory.h"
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
    const std::uint32_t word =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    EXPECT_EQ(word, 0x5158507Bu);

    EXPECT_EQ(record->dispatchEntry, &dispatchEntry);
    EXPECT_EQ(record->processEntry, &processEntry);
    EXPECT_EQ(record->fixedOne, 1);
    EXPECT_EQ(moduleOf(record).getHostRecord(), record);

    // With the written fields cleared, not one byte of the record may be set.
    HostRecord rest;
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
    send(record, ModuleOpcodeClose);
}

#if TCT_LAYOUT_32
TEST(HostRecord, WordsSitAtTheHostsOffsets) {
    HostRecord* record = createModuleInstance(nullptr);
    ASSERT_NE(record, nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    auto wordAt = [bytes](std::size_t offset) {
        std::uint32_t word;
        std::memcpy(&word, bytes + offset, sizeof word);
        return word;
    };
    EXPECT_EQ(wordAt(0), HOST_RECORD_MAGIC);
    EXPECT_EQ(wordAt(4), reinterpret_cast<std::uintptr_t>(&dispatchEntry));
    EXPECT_EQ(wordAt(32), reinterpret_cast<std::uintptr_t>(record->module));
    EXPECT_EQ(wordAt(40), 1u);
    EXPECT_EQ(wordAt(44), reinterpret_cast<std::uintptr_t>(&processEntry));
    send(record, ModuleOpcodeClose);
}
#endif

TEST(CreateModuleInstance, WithoutCallbackOpensToClockZeroAndTheDeclaredPins) {
    HostRecord* record = createModuleInstance(nullptr);
    ASSERT_NE(record, nullptr);
    ModuleBase& module = moduleOf(record);
    module.setSampleClock(777);
    EXPECT_EQ(send(record, ModuleOpcodeOpen), 0);
    EXPECT_EQ(module.getSampleClock(), 0u);
    EXPECT_EQ(module.getPinCount(), 5);
    record->processEntry(record, 0, 64);
    EXPECT_EQ(module.getSampleClock(), 64u);
    EXPECT_EQ(send(record, ModuleOpcodeClose), 1);
}

TEST(CreateModuleInstance, TwoInstancesAreIndependent) {
    FakeHost host;
    HostRecord* first = createModuleInstance(FakeHost::callback());
    HostRecord* second = createModuleInstance(FakeHost::callback());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->module, second->module);
    host.attach(first);
    host.attach(second);

    send(first, ModuleOpcodeSetBlockSize, 333);
    HostEvent event{500, static_cast<std::int32_t>(EventType::HookEvent), 0, 0, 0};
    send(first, ModuleOpcodeQueueEvent, 0, &event);
    EXPECT_EQ(moduleOf(first).getBlockSize(), 333);
    EXPECT_EQ(moduleOf(second).getBlockSize(), 1024);
    EXPECT_EQ(send(first, ModuleOpcodeQueryQueueEmpty), 0);
    EXPECT_EQ(send(second, ModuleOpcodeQueryQueueEmpty), 1);

    // Each instance calls the host with its own record.
    host.sampleClock = 40;
    send(second, ModuleOpcodeOpen);
    ASSERT_FALSE(host.calls.empty());
    for (const HostCall& call : host.calls) {
        EXPECT_EQ(call.record, second);
    }
    EXPECT_EQ(moduleOf(second).getSampleClock(), 40u);
    EXPECT_EQ(moduleOf(first).getSampleClock(), 0u);

    EXPECT_EQ(send(first, ModuleOpcodeClose), 1);
    EXPECT_EQ(send(second, ModuleOpcodeQueryQueueEmpty), 1);
    EXPECT_EQ(send(second, ModuleOpcodeClose), 1);
}

TEST(DispatchEntry, CloseRunsCloseThenDestroysAndAnswersOne) {
    Journal journal;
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
    record->module = &other;
    dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, 99, nullptr, 0.0f);
    processEntry(record, 0, 10);
    EXPECT_EQ(other.getBlockSize(), 99);
    EXPECT_EQ(other.getSampleClock(), 10u);
    EXPECT_EQ(module.getBlockSize(), 1024);
    EXPECT_EQ(module.getSampleClock(), 0u);
    record->module = &module;
}

TEST(ProcessEntry, PassesOffsetAndCountToProcess) {
    TestRig rig;
    rig.module.setSampleClock(100);
    rig.process(16, 48);
    EXPECT_EQ(rig.entries(), (Entries{run(16, 48, 100)}));
    EXPECT_EQ(rig.module.getSampleClock(), 148u);
}

} // namespace
} // namespace tactorium::testing
