// What the framework allocates and releases: nothing on the audio path, no leak when the host
// opens twice or closes with events queued, and no half-built event without memory.
#include "framework/host_entries.h"
#include "framework/module_factory.h"
#include "measure/counting_allocator.h"
#include "tests/test_module.h"

#include <gtest/gtest.h>

namespace tactorium::testing {
namespace {

using measure::AllocationCounter;
using measure::AllocationScope;

// The reset after each test keeps a refusal that a test armed from reaching the next one.
class FrameworkAllocation : public ::testing::Test {
  protected:
    void TearDown() override { AllocationCounter::reset(); }
};

// The fake host's log must not allocate while the module is made to fail.
void reserveHostLog(TestRig& rig) {
    rig.host.calls.reserve(64);
}

TEST_F(FrameworkAllocation, ProcessAndFillAllocateNothing) {
    TestRig rig(100, 7);
    rig.open();
    std::vector<float> buffer(256);
    *static_cast<float**>(rig.module.output.getBufferSlot()) = buffer.data();
    rig.request(ModuleOpcodeSetBlockSize, 0, 32);
    rig.queuePinValue(110, TestModule::IntPin, 1, 5);
    rig.queuePinValue(110, TestModule::HostValuePin, 1, 5);
    rig.queueHook(120, 1);
    rig.queue({130, 1, 0, 0, 0});
    rig.queue({130, EventTypeDeferredCall, 0, 0, 0});
    rig.module.scheduleFirst(140);
    // Output goes out both as a single value and as a filled stretch, so both ways are measured.
    rig.module.onRun = [&](std::int32_t offset, std::uint32_t count) {
        rig.module.output.set(rig.module.getSampleClock(), float(offset));
        rig.module.output.fill(offset, static_cast<std::int32_t>(count));
    };
    // The journal and the host's log get their room before the scope opens; if they grew during
    // the blocks, the test's own vectors would be counted.
    rig.journal.entries.reserve(64);
    reserveHostLog(rig);

    AllocationScope scope;
    rig.process(0, 64);
    rig.process(64, 64);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(rig.queueEmpty());
    // Shows that the two blocks did their work, so that the zero above does not come from events
    // left unhandled.
    EXPECT_EQ(rig.journal.entries.size(), 10u);
}

TEST_F(FrameworkAllocation, HandledEventsGoBackToThePoolAndCallRecordsAreReleased) {
    TestRig rig(100);
    rig.open();
    rig.journal.entries.reserve(32);
    // Taken after open and reserve, so that what the opened module keeps is part of the baseline.
    const std::size_t before = AllocationCounter::live();
    auto queueEach = [&rig]() {
        rig.queuePinValue(110, TestModule::IntPin, 1, 5);
        rig.queueHook(110, 1);
        rig.queue({110, 7, 0, 0, 0});
        rig.queue({110, EventTypeDeferredCall, 0, 0, 0xDEADBEEF});
        rig.module.scheduleFirst(120);
    };
    // The second round must give the same figures as the first, so anything the first left behind
    // would show.
    for (int round = 0; round < 2; ++round) {
        AllocationScope scope;
        queueEach();
        // The only allocation is the scheduled call's record.
        EXPECT_EQ(scope.count(), 1u) << "round " << round;
        // While the call waits, its record is the one extra live block; once the block is
        // processed, the figure must be back at the baseline.
        EXPECT_EQ(AllocationCounter::live(), before + 1) << "round " << round;
        rig.process(0, 64);
        EXPECT_TRUE(rig.queueEmpty());
        EXPECT_EQ(AllocationCounter::live(), before) << "round " << round;
    }
}

TEST_F(FrameworkAllocation, MoreEventsAtOnceThanThePoolHoldsAreAllHandledInOrder) {
    const auto held = static_cast<std::int32_t>(EventQueue::initialCapacity);
    TestRig rig(0);
    rig.open();
    rig.journal.entries.reserve(1024);
    // Three times the pool at once, in reverse time order; then as many again, which the
    // grown pool holds.
    for (int round = 0; round < 2; ++round) {
        rig.journal.entries.clear();
        AllocationScope scope;
        // Read anew each round, because the clock has moved on by the block of the round before.
        const std::uint32_t start = rig.module.getSampleClock();
        // Counting down puts each new event ahead of those already queued, so the order of arrival
        // is the opposite of the order in which they must be handled.
        for (std::int32_t i = 3 * held; i > 0; --i) {
            rig.queueHook(start + static_cast<std::uint32_t>(i), i);
        }
        const std::size_t queueing = scope.count();
        // Queueing must allocate in the first round, where the pool grows, and must not in the
        // second, where the grown pool is reused.
        EXPECT_EQ(queueing > 0, round == 0) << "round " << round;
        // The last hook falls 3 * held samples after the start, so a block of 4 * held reaches
        // them all.
        rig.process(0, static_cast<std::uint32_t>(4 * held));
        EXPECT_EQ(scope.count(), queueing) << "round " << round;
        std::int32_t expected = 0;
        // Run entries lie between the hooks and are passed over. Hook number i was queued for
        // start + i, so the numbers must read 1, 2, 3 and so on, each at its own time.
        for (const JournalEntry& entry : rig.entries()) {
            if (entry.kind == JournalKind::Hook) {
                EXPECT_EQ(entry.first, ++expected) << "round " << round;
                EXPECT_EQ(entry.clock, start + static_cast<std::uint32_t>(expected));
            }
        }
        EXPECT_EQ(expected, 3 * held);
        EXPECT_TRUE(rig.queueEmpty());
    }
}

TEST_F(FrameworkAllocation, DestroyingAnInstanceReleasesQueuedEventsAndCallRecords) {
    Journal journal;
    const std::size_t before = AllocationCounter::live();
    // Made by hand and not through the rig, so that the module's whole life lies between the two
    // readings of live.
    auto* module = new TestModule(journal);
    module->open();
    HostEvent pinEvent{0, EventTypePinStatus, 1, 5, 4};
    module->dispatch(ModuleOpcodeQueueEvent, 0, 0, &pinEvent, 0.0f);
    // No block is processed, so both calls are still queued when the module is deleted, whatever
    // their times.
    module->scheduleFirst(0);
    module->scheduleSecond(1000);

    delete module;
    EXPECT_EQ(AllocationCounter::live(), before);
    // Destruction drops what is queued without handling it.
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(FrameworkAllocation, SecondOpenReleasesTheFirstArray) {
    TestRig rig(0, 7);
    reserveHostLog(rig);
    rig.open();
    const std::size_t afterFirst = AllocationCounter::live();
    rig.host.pinCount = 9;
    rig.open();
    // The second array holds nine pins where the first held seven, yet the figure must not change:
    // it counts blocks, and one has replaced the other.
    EXPECT_EQ(AllocationCounter::live(), afterFirst);
    EXPECT_EQ(rig.module.getPinCount(), 9);
}

TEST_F(FrameworkAllocation, OpenFallsBackToTheDeclaredPinsWhenTheHostsCountCannotBeHad) {
    TestRig rig(0, 7);
    reserveHostLog(rig);
    // Refuses only the first request during open, the array for the host's seven pins; the next
    // one, for the declared count, succeeds.
    AllocationCounter::failNext(1);
    rig.open();
    EXPECT_EQ(rig.module.getPinCount(), TestModule::declaredPinCount);
    // The fallback pins must be bound to their variables as well, not merely counted.
    EXPECT_EQ(rig.pin(TestModule::IntPin).getVariable(), &rig.module.variables.intValue);
}

TEST_F(FrameworkAllocation, WithoutAnyArrayPinsAreLeftAloneAndOutputsStaySilent) {
    TestRig rig(100, 7);
    reserveHostLog(rig);
    AllocationCounter::failAll();
    rig.open();
    // Memory is refused only during open; what follows runs with memory but without pins.
    AllocationCounter::reset();
    EXPECT_EQ(rig.module.getPinCount(), 0);
    EXPECT_EQ(rig.module.getPin(0), nullptr);

    rig.queuePinValue(100, TestModule::IntPin, 1, 5);
    // An empty block at clock 100 still reaches the event due at 100. With no pin to take it, the
    // variable stays 0 and the only entry is a run of zero samples.
    rig.process(0, 0);
    EXPECT_EQ(rig.module.variables.intValue, 0);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 0, 100)}));

    rig.host.clear();
    // The output remembers the value it is given, but the host must not be called.
    rig.module.output.set(100, 0.5f);
    EXPECT_EQ(rig.module.output.getValue(), 0.5f);
    EXPECT_TRUE(rig.host.calls.empty());
}

// Fills the pool with events that fall long after the blocks of a test.
void fillThePool(TestRig& rig) {
    for (std::uint32_t i = 0; i < EventQueue::initialCapacity; ++i) {
        // The tests that use this get no further than clock 180, so these hooks stay queued and
        // keep their pool entries taken. One handled by mistake would show in the journal as 99.
        rig.queueHook(100000, 99);
    }
}

// Where the pool must grow and cannot: before Open, when it is still empty, and when every
// event it holds is queued.
enum class PoolState { NotOpened, Full };

class WithoutMemory : public ::testing::TestWithParam<PoolState> {
  protected:
    void TearDown() override { AllocationCounter::reset(); }

    // The order matters: the logs, the open module and the full pool need memory, so they come
    // first. The baseline is read next, and memory is refused last, so each test body starts
    // without any.
    void SetUp() override {
        reserveHostLog(rig);
        rig.journal.entries.reserve(16);
        if (GetParam() == PoolState::Full) {
            rig.open();
            fillThePool(rig);
        } else {
            rig.request(ModuleOpcodeResume); // the host's clock, without Open
        }
        before = AllocationCounter::live();
        AllocationCounter::failAll();
    }

    TestRig rig{100};
    std::size_t before = 0;
};

TEST_P(WithoutMemory, QueueEventQueuesNothingAndLeaksNothing) {
    // Due at 110, ten samples into the block that starts at 100. Had anything of it been queued,
    // the run of 64 would be split after ten samples.
    HostEvent event{110, EventTypeHook, 1, 0, 0};
    EXPECT_EQ(rig.request(ModuleOpcodeQueueEvent, 0, 0, &event), 0);
    AllocationCounter::reset();
    EXPECT_EQ(AllocationCounter::live(), before);
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 64, 100)}));

    // With memory again the same event is queued and handled.
    rig.queueHook(170, 1);
    rig.process(64, 16);
    // The second block starts at clock 164 and offset 64. The hook at 170 splits its 16 samples
    // into 6 before it and 10 after it, the latter from offset 70.
    EXPECT_EQ(rig.entries(),
              (Entries{run(0, 64, 100), run(64, 6, 164), hook(170, 1, 0, 170), run(70, 10, 170)}));
}

TEST_P(WithoutMemory, ScheduleCallQueuesNothingAndLeaksNothing) {
    // The call reports nothing back, so its failure is read from the live blocks and from the
    // unbroken run below.
    rig.module.scheduleFirst(110);
    AllocationCounter::reset();
    EXPECT_EQ(AllocationCounter::live(), before);
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 64, 100)}));
}

INSTANTIATE_TEST_SUITE_P(PoolMustGrow, WithoutMemory,
                         ::testing::Values(PoolState::NotOpened, PoolState::Full),
                         [](const ::testing::TestParamInfo<PoolState>& info) {
                             return info.param == PoolState::Full ? "Full" : "NotOpened";
                         });

TEST_F(FrameworkAllocation, ScheduleCallWithoutMemoryForItsRecordQueuesNothing) {
    TestRig rig(100);
    rig.open();
    const std::size_t before = AllocationCounter::live();
    // The event comes from the pool; only the record needs memory.
    AllocationCounter::failNext(1);
    rig.module.scheduleFirst(110);
    AllocationCounter::reset();
    // The event was to be had but its record was not, so the event must not stay in the queue
    // without one.
    EXPECT_TRUE(rig.queueEmpty());
    EXPECT_EQ(AllocationCounter::live(), before);
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 64, 100)}));
}

TEST_F(FrameworkAllocation, CreateModuleInstanceWithoutMemoryAnswersNull) {
    AllocationCounter::failAll();
    HostRecord* record = createModuleInstance(nullptr);
    // Memory is given back before the check, so that the test framework can allocate if it has to
    // report a failure.
    AllocationCounter::reset();
    EXPECT_EQ(record, nullptr);
}

} // namespace
} // namespace tactorium::testing
