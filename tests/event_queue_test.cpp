// The event queue and the splitting of audio blocks at event times.
#include "tests/test_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

// One block and the journal it must leave. In the expected entries, run(0, 10, 100) is ten samples
// from buffer index 0 at clock 100, and hook(90, 1, 0, 100) is the event of time 90 with tag 1 and
// second value 0, handled at clock 100. An overdue event thus keeps its own time while the clock
// shows when it was really handled.
struct SplitCase {
    std::string name;
    std::uint32_t clock;
    std::vector<std::uint32_t> hookTimes; // queued in this order, tagged 1, 2, ...
    std::int32_t bufferOffset;
    std::uint32_t sampleCount;
    Entries expected;
    bool queueEmptyAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplitting, RunsStretchesAndHandlesEventsAtTheirSample) {
    const SplitCase& c = GetParam();
    TestRig rig(c.clock);
    rig.open();
    std::int32_t tag = 0;
    for (std::uint32_t time : c.hookTimes) {
        rig.queueHook(time, ++tag);
    }
    rig.process(c.bufferOffset, c.sampleCount);
    EXPECT_EQ(rig.entries(), c.expected);
    // The sum is taken in 32 bits, so in the wrap case 0xFFFFFFF0 + 32 gives 0x10.
    EXPECT_EQ(rig.module.getSampleClock(), c.clock + c.sampleCount);
    EXPECT_EQ(rig.queueEmpty(), c.queueEmptyAfter);
}

// Sixteen samples before the 32-bit clock returns to 0.
const std::uint32_t nearWrap = 0xFFFFFFF0u;

// The end of a block is exclusive: from clock 100 with 64 samples, an event at 163 cuts off a last
// stretch of one sample, while one at 164 stays queued. A length of zero is the exception, as it
// drains the queue whatever the times and still calls the block routine once with no samples. In
// the wrap case the first stretch is 0x8 - 0xFFFFFFF0 = 24 samples in 32-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSplitting,
    ::testing::Values(
        SplitCase{"EmptyQueue", 100, {}, 0, 64, {run(0, 64, 100)}, true},
        SplitCase{"TwoEventsInside",
                  100,
                  {110, 130},
                  0,
                  64,
                  {run(0, 10, 100), hook(110, 1, 0, 110), run(10, 20, 110), hook(130, 2, 0, 130),
                   run(30, 34, 130)},
                  true},
        SplitCase{"OffsetCarriesThroughTheStretches",
                  100,
                  {110},
                  16,
                  64,
                  {run(16, 10, 100), hook(110, 1, 0, 110), run(26, 54, 110)},
                  true},
        SplitCase{
            "EventAtTheClock", 100, {100}, 0, 64, {hook(100, 1, 0, 100), run(0, 64, 100)}, true},
        SplitCase{"EqualTimesInQueueOrder",
                  100,
                  {120, 120},
                  0,
                  64,
                  {run(0, 20, 100), hook(120, 1, 0, 120), hook(120, 2, 0, 120), run(20, 44, 120)},
                  true},
        SplitCase{"LaterEventQueuedFirst",
                  100,
                  {130, 110},
                  0,
                  64,
                  {run(0, 10, 100), hook(110, 2, 0, 110), run(10, 20, 110), hook(130, 1, 0, 130),
                   run(30, 34, 130)},
                  true},
        SplitCase{"EventAtTheEndWaits", 100, {164}, 0, 64, {run(0, 64, 100)}, false},
        SplitCase{"EventAfterTheEndWaits", 100, {5000}, 0, 64, {run(0, 64, 100)}, false},
        SplitCase{"EventBeforeTheClockIsDueAtOnce",
                  100,
                  {90},
                  0,
                  64,
                  {hook(90, 1, 0, 100), run(0, 64, 100)},
                  true},
        SplitCase{"LastSampleOfTheBlock",
                  100,
                  {163},
                  0,
                  64,
                  {run(0, 63, 100), hook(163, 1, 0, 163), run(63, 1, 163)},
                  true},
        SplitCase{"BlockOfZeroHandlesEverything",
                  100,
                  {90, 100, 150, 5000},
                  0,
                  0,
                  {hook(90, 1, 0, 100), hook(100, 2, 0, 100), hook(150, 3, 0, 100),
                   hook(5000, 4, 0, 100), run(0, 0, 100)},
                  true},
        // Plain unsigned comparisons across the wrap of the clock: an event before the wrap
        // counts as after the block's end, one past the wrap is handled at its sample.
        SplitCase{"BlockAcrossTheWrap",
                  nearWrap,
                  {0x8, nearWrap + 8},
                  0,
                  32,
                  {run(0, 24, nearWrap), hook(0x8, 1, 0, 0x8), run(24, 8, 0x8)},
                  false}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The first block covers clocks 100 to 163, so 164 belongs to the second one, where it is handled
// before any sample is written. Two blocks of 64 bring the clock to 228.
TEST(Process, EventLeftAtTheEndIsHandledBeforeTheNextBlocksFirstSample) {
    TestRig rig(100);
    rig.open();
    rig.queueHook(164, 1);
    rig.process(0, 64);
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 64, 100), hook(164, 1, 0, 164), run(0, 64, 164)}));
    EXPECT_EQ(rig.module.getSampleClock(), 228u);
}

// The stretch up to 110 is already fixed when the routine queues 105. The new event therefore runs
// late, at clock 110, but still ahead of the one at 110, because the front of the queue is looked
// at again after the stretch.
TEST(Process, EventQueuedByTheBlockRoutineBeforeTheNextIsTakenFirst) {
    TestRig rig(100);
    rig.open();
    rig.queueHook(110, 1);
    bool queued = false;
    rig.module.onRun = [&](std::int32_t, std::uint32_t) {
        // The callback is called for each stretch; without the flag the second one would queue the
        // event again.
        if (!queued) {
            queued = true;
            rig.queueHook(105, 2);
        }
    };
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 10, 100), hook(105, 2, 0, 110), hook(110, 1, 0, 110),
                                      run(10, 54, 110)}));
}

// The routine is chosen anew for each stretch, not once per block: the 44 samples after the event
// already go to the alternate one, which also stays in place for the next block at 164.
TEST(Process, RoutineInstalledWhileAnEventIsHandledRunsTheRestOfTheBlock) {
    TestRig rig(100);
    rig.open();
    rig.queueHook(120, 1);
    rig.module.onHook = [&](std::uint32_t, std::int32_t) { rig.module.useAlternateRoutine(); };
    rig.process(0, 64);
    rig.process(0, 8);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 20, 100), hook(120, 1, 0, 120),
                                      alternateRun(20, 44, 120), alternateRun(0, 8, 164)}));
}

// A deferred call waits in the same queue as host events, so it makes the queue non-empty and
// splits the block in the same way: 132 - 100 = 32 samples come before it.
TEST(Process, DeferredCallRunsAtItsExactSample) {
    TestRig rig(100);
    rig.open();
    rig.module.scheduleFirst(132);
    EXPECT_FALSE(rig.queueEmpty());
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 32, 100), deferred(1, 132), run(32, 32, 132)}));
    EXPECT_TRUE(rig.queueEmpty());
}

// Each of the three events queued by the handler takes a different path. The call for 50 is
// overdue and runs at clock 110 before another sample is written, the one for 120 splits the rest
// after ten samples, and the hook at 200 lies past the block's end at 164 and stays queued.
TEST(Process, EventsQueuedWhileHandlingFallIntoTheSameBlock) {
    TestRig rig(100);
    rig.open();
    rig.queueHook(110, 1);
    rig.module.onHook = [&](std::uint32_t, std::int32_t value1) {
        if (value1 == 1) {
            rig.module.scheduleFirst(120);
            rig.module.scheduleSecond(50); // before the clock: due at once
            rig.queueHook(200, 2);         // after the block: waits
        }
    };
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 10, 100), hook(110, 1, 0, 110), deferred(2, 110),
                                      run(10, 10, 110), deferred(1, 120), run(20, 44, 120)}));
    EXPECT_FALSE(rig.queueEmpty());
}

TEST(QueueEvent, CopiesTheHostsRecordSoTheHostMayReuseIt) {
    TestRig rig(100);
    rig.open();
    HostEvent event{110, EventTypeHook, 1, 11, 0};
    rig.request(ModuleOpcodeQueueEvent, 0, 0, &event);
    event.time = 120;
    event.value1 = 2;
    event.value2 = 22;
    rig.request(ModuleOpcodeQueueEvent, 0, 0, &event);
    // This last content is never queued. Had the queue kept the host's pointer, both queued events
    // would now read as this pin event and 99 could reach intValue.
    event = {101, EventTypePinStatus, 1, 99, TestModule::IntPin};
    rig.process(0, 64);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 10, 100), hook(110, 1, 11, 110), run(10, 10, 110),
                                      hook(120, 2, 22, 120), run(20, 44, 120)}));
    EXPECT_EQ(rig.module.variables.intValue, 0);
}

TEST(QueueEvent, PinValueIsStoredAtItsSample) {
    TestRig rig(100);
    rig.open();
    rig.queuePinValue(130, TestModule::IntPin, 1, 77);
    // Starts at a value the pin never receives, so a callback that is not called can be told from
    // one that runs before 77 is stored.
    std::int32_t seen = -1;
    rig.module.onPin = [&](Pin&) { seen = rig.module.variables.intValue; };
    rig.process(0, 64);
    EXPECT_EQ(seen, 77);
    EXPECT_EQ(rig.entries(),
              (Entries{run(0, 30, 100), pinChange(TestModule::IntPin, 1, 130), run(30, 34, 130)}));
}

// The low half is read as a signed 16-bit number: 0x00018000 leaves 0x8000, which is -32768, and
// 0x80000000 leaves 0. The first value, -7 here, passes unchanged.
TEST(HookEvent, HandsOnTheLow16BitsOfValue2) {
    const std::pair<std::int32_t, std::int16_t> cases[] = {
        {0x7FFF0005, 5},      {5, 5},   {0x0000FFFF, -1},
        {0x00018000, -32768}, {-1, -1}, {static_cast<std::int32_t>(0x80000000u), 0},
    };
    TestRig rig(100);
    rig.open();
    Entries expected;
    for (const auto& [value2, low] : cases) {
        rig.queueHook(100, -7, value2);
        expected.push_back(hook(100, -7, low, 100));
    }
    expected.push_back(run(0, 0, 100));
    rig.process(0, 0);
    EXPECT_EQ(rig.entries(), expected);
}

TEST(HandleEvent, UnknownTypesAndHostDeferredCallsAreReleasedWithoutEffect) {
    TestRig rig(100);
    rig.open();
    // A record that scheduleCall could have made: the host's word may even point at one.
    DeferredCall record(BoundRoutine<>::bind<&TestModule::useAlternateRoutine>(rig.module));
    // The event's extra word has 32 bits, so on a 64-bit build this is only the low half of the
    // record's address; on a 32-bit build it is the whole of it.
    const auto word = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&record));
    for (std::int32_t type : {1, 3, 7, -1, 0x7FFFFFFF}) {
        for (std::uint32_t extra : {0u, 0xDEADBEEFu, word}) {
            rig.queue({110, type, 1, 2, extra});
        }
    }
    rig.process(0, 64);
    // The ignored events still split the block at 110. They leave two stretches with no entry
    // between them.
    EXPECT_EQ(rig.entries(), (Entries{run(0, 10, 100), run(10, 54, 110)}));
    EXPECT_TRUE(rig.queueEmpty());
}

TEST(HandleEvent, PinEventForNoPinInTheArrayHasNoEffect) {
    TestRig rig(100, 0);
    // Before open there is no array at all.
    rig.queuePinValue(100, TestModule::IntPin, 1, 5);
    // The zero-length block handles the event although its time, 100, is ahead of the clock. That
    // clock is still 0 before open, hence run(0, 0, 0) below; after open it stands at the host's
    // 100.
    rig.process(0, 0);
    rig.open();
    // The last two values are negative when read as signed 32-bit numbers, so a signed check
    // against the upper bound alone would let them through.
    for (std::uint32_t extra : {5u, 6u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        rig.queuePinValue(100, extra, 1, 5);
    }
    rig.process(0, 0);
    EXPECT_EQ(rig.entries(), (Entries{run(0, 0, 0), run(0, 0, 100)}));
    EXPECT_EQ(rig.module.variables.intValue, 0);
    EXPECT_TRUE(rig.queueEmpty());
}

// Resume rewrites the events' own times: 400 and 450 both become 500 and are journalled as such,
// unlike an overdue event met in a block, which keeps its time. The event at 600 is left alone,
// and nothing is handled until the next block.
TEST(Resume, MovesStaleEventsUpToTheHostsClockInTheirOrder) {
    TestRig rig(100);
    rig.open();
    rig.queueHook(400, 1);
    rig.queueHook(450, 2);
    rig.queueHook(600, 3);
    rig.host.sampleClock = 500;
    EXPECT_EQ(rig.request(ModuleOpcodeResume), 0);
    EXPECT_EQ(rig.module.getSampleClock(), 500u);
    EXPECT_TRUE(rig.entries().empty());

    rig.process(0, 200);
    EXPECT_EQ(rig.entries(), (Entries{hook(500, 1, 0, 500), hook(500, 2, 0, 500), run(0, 100, 500),
                                      hook(600, 3, 0, 600), run(100, 100, 600)}));
}

// With the clock back at 0 neither event is stale, so they split the 300 samples at 100 and 200.
// Had the clock stayed at 300, both would have been due at once.
TEST(Resume, WithoutCallbackSetsTheClockToZeroAndMovesNothing) {
    Journal journal;
    TestModule module(journal);
    module.setSampleClock(300);
    HostEvent events[] = {{100, EventTypeHook, 1, 0, 0}, {200, EventTypeHook, 2, 0, 0}};
    for (HostEvent& event : events) {
        module.dispatch(ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
    }
    module.dispatch(ModuleOpcodeResume, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(module.getSampleClock(), 0u);
    module.process(0, 300);
    EXPECT_EQ(journal.entries, (Entries{run(0, 100, 0), hook(100, 1, 0, 100), run(100, 100, 100),
                                        hook(200, 2, 0, 200), run(200, 100, 200)}));
}

// The queued events are all for time 0 and so already due; a destructor that ran the queue would
// leave entries in the journal.
TEST(Destruction, ReleasesQueuedEventsWithoutHandlingThem) {
    FakeHost host;
    Journal journal;
    auto* module = new TestModule(journal, FakeHost::callback());
    host.attach(module->getHostRecord());
    module->open();
    HostEvent events[] = {
        {0, EventTypePinStatus, 1, 5, TestModule::IntPin},
        {0, EventTypePinStatus, 1, 5, TestModule::HostValuePin},
        {0, EventTypeHook, 1, 0, 0},
    };
    for (HostEvent& event : events) {
        module->dispatch(ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
    }
    module->scheduleFirst(0);
    // Forgets the calls made while opening and queueing, so that the check on host.calls below
    // covers the destructor alone.
    host.clear();

    delete module;
    EXPECT_TRUE(journal.destroyed);
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
} // namespace tactorium::testing
