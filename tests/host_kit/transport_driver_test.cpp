#include "host_kit/driver_time_handler.h"
#include "host_kit/transport_driver.h"

#include "tests/host_kit/hand_made_module.h"

#include "host/host_event.h"
#include "host/host_request.h"
#include "host/module_opcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tactorium::testing {
namespace {

// What a module saw of one process call: where it wrote and what the host told it.
struct Seen {
    std::int32_t offset;
    std::uint32_t count;
    double beat;
    double tempo;
    bool running;
};

// A module that asks for the time information in every call and keeps it, and keeps the sample
// time of every queued event with the number of calls before it.
struct ListeningModule : HandMadeModule<ListeningModule> {
    std::vector<Seen> calls;
    std::vector<std::pair<std::uint32_t, std::size_t>> events;

    static std::int32_t TCT_CDECL dispatch(HostRecord* record, std::int32_t code, std::int32_t,
                                           std::int32_t, void* pointer, float) {
        ListeningModule& module = of(record);
        if (code == ModuleOpcodeQueueEvent) {
            module.events.emplace_back(static_cast<HostEvent*>(pointer)->time, module.calls.size());
        } else if (code == ModuleOpcodeClose) {
            delete &module;
            return 1;
        }
        return 0;
    }
    static void TCT_CDECL process(HostRecord* record, std::int32_t offset, std::uint32_t count) {
        ListeningModule& module = of(record);
        const auto* info = reinterpret_cast<const TimeInfo*>(
            module.host(record, HostRequestGetTimeInfo, 0, TIME_INFO_REQUEST_MASK, nullptr, 0.0f));
        module.calls.push_back({offset, count, info->beatPosition, info->tempo,
                                (info->flags & TIME_INFO_TRANSPORT_RUNNING) != 0});
    }
};

class DrivingHost : public hostkit::DriverTimeHandler {
  public:
    DrivingHost() : instance(&ListeningModule::create, this), driver(instance, start, 1000) {
        drivenBy(driver);
    }
    ListeningModule& module() { return ListeningModule::of(instance.getRecord()); }

    // 100 samples a second at 60 bpm: a hundredth of a beat per sample.
    hostkit::Timeline start{100.0, 60.0, 0.0, true};
    hostkit::ModuleInstance instance;
    hostkit::TransportDriver driver;
};

using Kind = hostkit::TransportChange::Kind;

struct DrivenCase {
    const char* name;
    std::vector<hostkit::TransportChange> changes;
    std::vector<Seen> calls;
};

class TransportDriverCases : public ::testing::TestWithParam<DrivenCase> {};

void expectCalls(const std::vector<Seen>& calls, const std::vector<Seen>& expected) {
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].offset, expected[i].offset) << "call " << i;
        EXPECT_EQ(calls[i].count, expected[i].count) << "call " << i;
        EXPECT_NEAR(calls[i].beat, expected[i].beat, 1e-12) << "call " << i;
        EXPECT_EQ(calls[i].tempo, expected[i].tempo) << "call " << i;
        EXPECT_EQ(calls[i].running, expected[i].running) << "call " << i;
    }
}

// Blocks of 64 to sample 200: every call from a change on has the change in force at its first
// sample and the position at index 0 of the block's buffers, extrapolated at the tempo then.
TEST_P(TransportDriverCases, SplitsAtEachChangeAndAnswersForIndexZero) {
    DrivingHost host;
    host.driver.schedule(GetParam().changes);
    host.driver.play(200, 64);
    expectCalls(host.module().calls, GetParam().calls);
    EXPECT_EQ(host.driver.getHostSample(), 200u);
}

// A host that acts after each block steps call by call to the block's end: it gets play's
// calls, each step telling the call it made, and a step at the end makes none.
TEST_P(TransportDriverCases, StepsToEachBlockEndMakePlaysCalls) {
    DrivingHost host;
    host.driver.schedule(GetParam().changes);
    std::vector<hostkit::BlockCall> made;
    for (std::uint64_t blockStart = 0; blockStart < 200; blockStart += 64) {
        const std::uint64_t blockEnd = std::min<std::uint64_t>(blockStart + 64, 200);
        while (host.driver.getHostSample() < blockEnd) {
            made.push_back(host.driver.step(blockEnd, 64));
        }
    }
    const hostkit::BlockCall none = host.driver.step(200, 64);
    EXPECT_EQ(none.from, none.to);
    const std::vector<Seen>& calls = host.module().calls;
    expectCalls(calls, GetParam().calls);
    ASSERT_EQ(made.size(), calls.size());
    std::uint64_t sample = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].from, sample) << "call " << i;
        EXPECT_EQ(made[i].to - made[i].from, calls[i].count) << "call " << i;
        EXPECT_EQ(made[i].offset, calls[i].offset) << "call " << i;
        EXPECT_EQ(made[i].blockStart, made[i].from - calls[i].offset) << "call " << i;
        sample = made[i].to;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TransportDriverCases,
    ::testing::Values(DrivenCase{"None",
                                 {},
                                 {{0, 64, 0.0, 60.0, true},
                                  {0, 64, 0.64, 60.0, true},
                                  {0, 64, 1.28, 60.0, true},
                                  {0, 8, 1.92, 60.0, true}}},
                      DrivenCase{"TempoStopJumpStart",
                                 {{100, Kind::Tempo, 120.0},
                                  {130, Kind::Stop},
                                  {130, Kind::Jump, 8.0},
                                  {150, Kind::Start}},
                                 {{0, 64, 0.0, 60.0, true},
                                  {0, 36, 0.64, 60.0, true},
                                  {36, 28, 0.28, 120.0, true},
                                  {0, 2, 1.56, 120.0, true},
                                  {2, 20, 8.0, 120.0, false},
                                  {22, 42, 7.96, 120.0, true},
                                  {0, 8, 9.24, 120.0, true}}},
                      DrivenCase{
                          "JumpsByAndChangesOnABlockBoundary",
                          {{64, Kind::JumpBy, -0.5}, {100, Kind::JumpBy, 2.0}, {128, Kind::Stop}},
                          {{0, 64, 0.0, 60.0, true},
                           {0, 36, 0.14, 60.0, true},
                           {36, 28, 2.14, 60.0, true},
                           {0, 64, 2.78, 60.0, false},
                           {0, 8, 2.78, 60.0, false}}}),
    [](const ::testing::TestParamInfo<DrivenCase>& info) { return info.param.name; });

// A pin value splits no block: it is queued before the call that holds its sample, stamped with
// the instance's clock there, even when a transport change follows it in the same block.
TEST(TransportDriver, QueuesPinValuesBeforeTheCallHoldingThemWithoutSplitting) {
    DrivingHost host;
    host.driver.schedule({{0, Kind::PinValue, 0.0, 4, 24},
                          {70, Kind::PinValue, 0.0, 4, 8},
                          {90, Kind::Tempo, 90.0},
                          {90, Kind::PinValue, 0.0, 4, 1},
                          {130, Kind::PinValue, 0.0, 4, 2}});
    host.driver.play(192, 64);
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected{
        {1000, 0}, {1070, 1}, {1090, 2}, {1130, 3}};
    EXPECT_EQ(host.module().events, expected);
    EXPECT_EQ(host.module().calls.size(), 4u);
}

} // namespace
} // namespace tactorium::testing
