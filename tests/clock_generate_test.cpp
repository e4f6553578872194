// The pulse train, bar marks, tempo and transport levels, sample by sample, free and locked.
#include "tests/clock_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>

namespace tactorium::testing {
namespace {

using Ticks = std::vector<std::uint32_t>;

Ticks firstN(const Ticks& ticks, std::size_t n) {
    return Ticks(ticks.begin(), ticks.begin() + std::min(n, ticks.size()));
}

Ticks between(const Ticks& ticks, std::uint32_t from, std::uint32_t to) {
    Ticks found;
    for (const std::uint32_t t : ticks) {
        if (t >= from && t < to) {
            found.push_back(t);
        }
    }
    return found;
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The first `length` samples of a buffer as runs, "value*count", with "-" for the marker.
std::string runs(const std::vector<float>& buffer, std::size_t length = 512) {
    std::ostringstream text;
    for (std::size_t i = 0; i < length;) {
        std::size_t end = i;
        while (end < length && bitsOf(buffer[end]) == bitsOf(buffer[i])) {
            ++end;
        }
        if (i != 0) {
            text << ' ';
        }
        if (bitsOf(buffer[i]) == bitsOf(ClockRig::marker)) {
            text << '-';
        } else {
            text << buffer[i];
        }
        text << '*' << end - i;
        i = end;
    }
    return text.str();
}

const Ticks freeRunTicks{0, 2757, 5513, 8269, 11025, 13782, 16538, 19294, 22050};

TEST(FreeRun, TicksAt44100And120BpmWhateverTheCallLengths) {
    for (const std::uint32_t length : {512u, 1u, 441u, 2757u, 4096u}) {
        SCOPED_TRACE(length);
        ClockRig rig;
        rig.run(180000, length);
        EXPECT_EQ(firstN(rig.ticks(), 9), freeRunTicks);
        EXPECT_EQ(firstN(rig.changesOf(ClockModule::BarStartPin), 6),
                  (Ticks{0, 2757, 88200, 90957, 176400, 179157}));
        EXPECT_EQ(rig.changesOf(ClockModule::TempoOutPin), Ticks{0});
        EXPECT_EQ(rig.clock->tempoOut.getValue(), 12.0f);
        EXPECT_TRUE(rig.changesOf(ClockModule::TransportRunPin).empty());
    }
}

TEST(FreeRun, IntervalsCarryAndPulseIndexRepeat) {
    ClockRig rig;
    rig.block(1); // the tick at 0
    const std::int32_t intervals[] = {2757, 2756, 2756, 2756};
    const float carries[] = {-0.75f, -0.5f, -0.25f, 0.0f};
    const std::int32_t pulses[] = {0, 0, 1, 1, 2, 2, 3, 3, 0};
    for (int tick = 0; tick < 9; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(rig.clock->pulseIndex, pulses[tick]);
        EXPECT_EQ(rig.clock->samplesToTick + 1, intervals[tick % 4]);
        EXPECT_EQ(rig.clock->carry, carries[tick % 4]);
        // Ends on the sample just after the next tick.
        rig.block(static_cast<std::uint32_t>(rig.clock->samplesToTick) + 1);
    }
    EXPECT_EQ(firstN(rig.ticks(), 9), freeRunTicks);
}

TEST(FreeRun, EachChangeIsWrittenForOneBlockFromItsTick) {
    ClockRig rig;
    rig.block(512);
    EXPECT_EQ(runs(rig.buffers[ClockModule::PulseOutPin]), "0.5*512");
    EXPECT_EQ(runs(rig.buffers[ClockModule::BarStartPin]), "0.5*512");
    EXPECT_EQ(runs(rig.buffers[ClockModule::TempoOutPin]), "12*512");
    // Never changed: a fresh output writes its first 200 samples only.
    EXPECT_EQ(runs(rig.buffers[ClockModule::TransportRunPin]), "0*200 -*312");
    EXPECT_EQ(runs(rig.buffers[ClockModule::TransportRunPin], 8192), "0*200 -*7992");

    rig.markBuffers();
    rig.run(2560, 512);
    for (const std::vector<float>& buffer : rig.buffers) {
        EXPECT_EQ(runs(buffer), "-*512"); // levels held: nothing written
    }

    rig.block(512); // 2560 to 3072: the falling edge at 2757, buffer position 197
    EXPECT_EQ(runs(rig.buffers[ClockModule::PulseOutPin]), "-*197 0*315");
    EXPECT_EQ(runs(rig.buffers[ClockModule::BarStartPin]), "-*197 0*315");
    EXPECT_EQ(runs(rig.buffers[ClockModule::TempoOutPin]), "-*512");
    rig.markBuffers();
    rig.block(512);
    EXPECT_EQ(runs(rig.buffers[ClockModule::PulseOutPin]), "0*197 -*315");
    EXPECT_EQ(runs(rig.buffers[ClockModule::TempoOutPin]), "-*512");
}

TEST(FreeRun, WritesFromTheBufferOffsetAndNotBefore) {
    ClockRig rig;
    rig.block(300, 100);
    EXPECT_EQ(runs(rig.buffers[ClockModule::PulseOutPin]), "-*100 0.5*300 -*112");
    EXPECT_EQ(runs(rig.buffers[ClockModule::TransportRunPin]), "-*100 0*200 -*212");
    EXPECT_EQ(rig.ticks(), Ticks{0});
}

// The host's grid at divide 4 from beat 10.3: pulses every 5512.5 samples, the first at
// beat 10.5.
TEST(Start, FromBeat10Point3TheFirstTickIsTheNextPulseOfTheGrid) {
    for (const std::uint32_t length : {512u, 1u, 4096u}) {
        SCOPED_TRACE(length);
        ClockRig rig;
        rig.transport = Transport::runningFrom(10.3);
        rig.run(40448, length);
        EXPECT_EQ(firstN(rig.ticks(), 9),
                  (Ticks{4410, 7167, 9923, 12679, 15435, 18192, 20948, 23704, 26460}));
        // The first bar starts at beat 12.
        EXPECT_EQ(firstN(rig.changesOf(ClockModule::BarStartPin), 2), (Ticks{37485, 40242}));
        EXPECT_EQ(rig.changesOf(ClockModule::TransportRunPin), Ticks{0});
        EXPECT_EQ(rig.changesOf(ClockModule::TempoOutPin), Ticks{0});
    }
}

// The host jumps, at sample 2048 late in pulse 0, by more than a quarter of a pulse of its
// grid: to beat 4.0, a bar line; to beat 1.5, a pulse boundary; to 2.6, between two
// boundaries, and back to 0.0. The pulse is cut at the jump and the next rising edge is the
// host's next boundary: one sample later where the jump lands on a boundary, so that the
// pulse it starts has an edge of its own.
TEST(Jump, TheNextPulseIsTheHostsNextBoundaryWithAnEdgeOfItsOwn) {
    struct Case {
        double to;
        Ticks pulseChanges; // from the jump on: the cut, the rising edge, the falling edge
        Ticks barChanges;
    };
    const std::uint32_t at = 2048;
    for (const Case& c :
         {Case{4.0, {at, at + 1, at + 2757}, {at + 1, at + 2757}},
          Case{1.5, {at, at + 1, at + 2757}, {}}, Case{2.6, {at, at + 3308, at + 6064}, {}},
          Case{0.0, {at, at + 1, at + 2757}, {at + 1, at + 2757}}}) {
        SCOPED_TRACE(c.to);
        ClockRig rig;
        rig.transport = Transport::runningFrom(0.0);
        rig.block(at);
        ASSERT_EQ(rig.clock->pulseOut.getValue(), 0.5f);
        rig.transport.startBeat = c.to - at / 22050.0;
        rig.block(8192 - at);
        EXPECT_EQ(firstN(between(rig.ticks(), at, 8192), 3), c.pulseChanges);
        EXPECT_EQ(firstN(between(rig.changesOf(ClockModule::BarStartPin), at + 1, 8192), 2),
                  c.barChanges);
    }
}

// A host that moves off its line by a few samples is the position flowing on: nothing is cut,
// and the tick in waiting is put on the host's grid; by far more, the clock is put on the
// host's grid at once. From beat 0.0464 at sample 1024, 1.5 samples ahead: the falling edge
// comes 1.5 samples early, at 2754.75 rounded up, and the next rising edge on the host's grid.
// Half a pulse of 4 ahead (beat 0.1464, where the host's pulse is high), the pulse is cut at
// the jump and the next rising edge is the host's pulse 1, at beat 0.25.
TEST(Jump, ByAFewSamplesNothingIsCut) {
    struct Case {
        double ahead; // beats
        Ticks ticks;  // from the jump on
    };
    for (const Case& c : {Case{1.5 / 22050.0, {2755, 5511, 8268}}, Case{0.1, {1024, 3308, 6064}}}) {
        SCOPED_TRACE(c.ahead);
        ClockRig rig;
        rig.transport = Transport::runningFrom(0.0);
        rig.block(1024);
        rig.transport.startBeat = c.ahead;
        rig.run(16384, 1024);
        EXPECT_EQ(firstN(between(rig.ticks(), 1024, 16384), 3), c.ticks);
    }
}

// "Pulse Out" and "Bar Start" sample by sample, recorded from the rig's buffers in calls of
// `length` samples, which the module's block size holds, so that every sample of a call shows
// the level the module had there.
struct Levels {
    std::vector<float> pulse;
    std::vector<float> bar;

    void record(ClockRig& rig, std::uint32_t until, std::uint32_t length) {
        while (rig.hostSample < until) {
            rig.block(length);
            const auto& pulses = rig.buffers[ClockModule::PulseOutPin];
            const auto& bars = rig.buffers[ClockModule::BarStartPin];
            pulse.insert(pulse.end(), pulses.begin(), pulses.begin() + length);
            bar.insert(bar.end(), bars.begin(), bars.begin() + length);
        }
    }
    std::vector<std::uint32_t> rising(const std::vector<float>& levels, std::uint32_t from) const {
        std::vector<std::uint32_t> found;
        for (std::uint32_t s = std::max(from, 1u); s < levels.size(); ++s) {
            if (levels[s] != 0.0f && levels[s - 1] == 0.0f) {
                found.push_back(s);
            }
        }
        return found;
    }
};

// How late `edge` comes after the boundary of a grid of `pulse` samples that starts `shift`
// samples before sample 0 (a tick lies up to one sample after its exact time).
double lateOnGrid(std::uint32_t edge, double pulse, double shift) {
    const double at = edge + shift;
    return at - std::round(at / pulse) * pulse;
}

// A host whose position runs a thousandth faster than its tempo says moves off the clock's
// line by a thousandth of a sample a sample: within a sample of it for many short calls, and
// several samples from it by the next tick. Every edge, in calls of every length, still comes
// at most two samples after the boundary of the grid that the host's positions give: a call
// puts a tick in waiting that lies more than a sample from its boundary on it, and a tick
// comes up to a sample after its exact time.
TEST(Drift, AHostThatRunsAThousandthFastKeepsEveryEdgeOnItsGrid) {
    const double fast = 1.001;
    const double halfPulse = 2756.25 / fast; // samples of the host's grid, divide 4
    for (const std::uint32_t length : {1u, 7u, 64u}) {
        SCOPED_TRACE(length);
        ClockRig rig;
        rig.transport = Transport::runningFrom(0.0);
        while (rig.hostSample < 88200) {
            rig.transport.fixedPosition = rig.hostSample * (fast / 22050.0);
            rig.block(length);
        }
        const Ticks edges = between(rig.ticks(), 5000, 88200);
        ASSERT_GE(edges.size(), 28u);
        for (const std::uint32_t edge : edges) {
            const double late = lateOnGrid(edge, halfPulse, 0.0);
            EXPECT_TRUE(late >= 0.0 && late <= 2.0) << edge << " comes " << late << " late";
        }
    }
}

// The tolerance that tells a jump from a wobble is 8 samples and 1/960 of a beat, at most a
// quarter pulse. A host that moves one sample more than that off its line, early in a high
// half, has jumped: "Pulse Out" falls at the jump's first sample and every rising edge from
// there on lies on the host's new grid. One sample less is the position flowing on: the pulse
// goes on, its falling edge moved onto the host's grid, and every rising edge is on it.
TEST(Jump, OneSampleOverTheToleranceReSyncsAndOneUnderIsTakenUp) {
    struct Case {
        float rate;
        double tempo;
        std::int32_t divide;
    };
    constexpr std::uint32_t length = 4;
    // The last is capped at a quarter pulse.
    for (const Case& c : {Case{44100.0f, 120.0, 4}, Case{48000.0f, 90.0, 24},
                          Case{96000.0f, 140.0, 64}, Case{44100.0f, 1200.0, 64}}) {
        const double beat = c.rate * 60.0 / c.tempo;
        const double pulse = beat / c.divide;
        const double tolerance = std::min(8.0 + beat / 960.0, pulse / 4.0);
        const auto at =
            static_cast<std::uint32_t>(std::max(1.0, std::round(pulse / 4.0 / length)) * length);
        for (const double direction : {1.0, -1.0}) {
            for (const double by : {tolerance + 1.0, tolerance - 1.0}) {
                SCOPED_TRACE(::testing::Message()
                             << c.rate << " Hz, " << c.tempo << " bpm, divide " << c.divide << ": "
                             << direction * by << " samples at " << at);
                ClockRig rig(c.rate);
                rig.transport = Transport::runningFrom(0.0, c.tempo);
                rig.queueDivide(0, c.divide);
                Levels levels;
                levels.record(rig, at, length);
                ASSERT_EQ(levels.pulse[at - 1], 0.5f);
                const double shift = direction * by;
                rig.transport.startBeat = shift * c.tempo / (c.rate * 60.0);
                levels.record(rig, static_cast<std::uint32_t>(at + 8 * pulse), length);
                const bool jumped = by > tolerance;
                EXPECT_EQ(levels.pulse[at], jumped ? 0.0f : 0.5f);
                for (const std::uint32_t edge : levels.rising(levels.pulse, at)) {
                    const double late = lateOnGrid(edge, pulse, shift);
                    EXPECT_TRUE(late >= -0.01 && late <= 1.01)
                        << "edge at " << edge << ": " << late << " samples late";
                }
            }
        }
    }
}

// A jump or a loop by whole pulses puts the host's grid where the clock's pulses already are:
// the pulse in progress goes on with no cut, and only the counts are the host's, so that the
// next "Bar Start" is the host's next bar. "Bar Start" falls at the jump where the pulse is no
// longer a bar's first, and is not raised in the middle of one. At 120 bpm, divide 4: jumps at
// sample 1376, in the high half of a pulse.
TEST(Jump, ByWholePulsesKeepsThePulseInProgress) {
    struct Case {
        const char* name;
        double from;     // the host's beat at sample 0
        double byPulses; // the jump
        float barAtJump;
        std::uint32_t nextBar; // the next rising edge of "Bar Start"
    };
    constexpr std::uint32_t at = 1376;
    constexpr double pulse = 5512.5;
    for (const Case& c :
         {Case{"a beat on", 0.0, 4.0, 0.0f, 66150}, Case{"a bar on", 0.0, 16.0, 0.5f, 88200},
          Case{"two pulses back from a bar line", 4.0, -2.0, 0.0f, 11025},
          Case{"a loop back by two bars", 8.0, -32.0, 0.5f, 88200}}) {
        SCOPED_TRACE(c.name);
        ClockRig rig;
        rig.transport = Transport::runningFrom(c.from);
        Levels levels;
        levels.record(rig, at, 16);
        ASSERT_EQ(levels.bar[at - 1], 0.5f);
        rig.host.clear();
        rig.transport.startBeat = c.from + c.byPulses / 4.0;
        levels.record(rig, 120000, 16);
        EXPECT_EQ(levels.pulse[at], 0.5f);
        EXPECT_EQ(levels.bar[at], c.barAtJump);
        EXPECT_EQ(rig.changesOf(ClockModule::PulseOutPin).front(), 2757u);
        const std::vector<std::uint32_t> bars = levels.rising(levels.bar, at);
        ASSERT_FALSE(bars.empty());
        EXPECT_EQ(bars.front(), c.nextBar);
        for (const std::uint32_t edge : levels.rising(levels.pulse, at)) {
            const double late = lateOnGrid(edge, pulse, 0.0);
            EXPECT_TRUE(late >= 0.0 && late <= 1.0) << "edge at " << edge;
        }
    }
}

// A host that answers only at the tick, not at the call's first sample: the lock alone takes
// the clock from its first pulse to the host's grid.
TEST(Lock, FromBeat10Point3WhenTheHostAnswersOnlyAtTheTick) {
    ClockRig rig;
    rig.transport = Transport::runningFrom(10.3);
    rig.transport.nullAnswers = 1;
    rig.block(512);
    EXPECT_EQ(rig.clock->beatIndex, 10);
    EXPECT_NEAR(rig.clock->phaseError, 0.3, 1e-6);
    EXPECT_EQ(firstN(rig.ticks(), 2), (Ticks{0, 2}));
    EXPECT_EQ(rig.changesOf(ClockModule::BarStartPin), (Ticks{0, 2}));
}

TEST(Lock, FromBeatZeroFallsOnTheFreeRunTicks) {
    ClockRig freeRun;
    freeRun.run(200000, 512);
    for (const std::uint32_t length : {512u, 1000u, 64u, 2757u}) {
        SCOPED_TRACE(length);
        ClockRig rig;
        rig.transport.running = true;
        while (rig.hostSample < 200000) {
            rig.block(length);
            // Zero but for the host's own rounding of its position.
            ASSERT_LT(std::fabs(rig.clock->phaseError), 1e-14) << "block to " << rig.hostSample;
        }
        EXPECT_EQ(between(rig.ticks(), 0, 199000), between(freeRun.ticks(), 0, 199000));
        EXPECT_EQ(between(rig.changesOf(ClockModule::BarStartPin), 0, 199000),
                  between(freeRun.changesOf(ClockModule::BarStartPin), 0, 199000));
    }
}

TEST(Lock, ATickAtABufferOffsetIsPlacedByItsBufferPosition) {
    ClockRig atZero;
    ClockRig atOffset;
    for (ClockRig* rig : {&atZero, &atOffset}) {
        rig->transport = Transport::runningFrom(10.3);
    }
    while (atZero.hostSample < 40000) {
        atZero.block(512);
        atOffset.block(512, 700);
        ASSERT_NEAR(atOffset.clock->phaseError, atZero.clock->phaseError, 1e-12);
    }
    EXPECT_EQ(atOffset.host.announcements(), atZero.host.announcements());
}

TEST(Lock, AStoppedTickLeavesTheLockStateAlone) {
    ClockRig rig;
    rig.block(1);
    rig.block(static_cast<std::uint32_t>(rig.clock->samplesToTick)); // up to the falling edge
    rig.clock->carry = -0.3f;
    rig.clock->beatIndex = 2;
    rig.clock->phaseError = 0.125f;
    rig.transport.startBeat = 10.3; // a lock would see an error
    rig.block(1);
    EXPECT_EQ(rig.clock->phaseError, 0.125f);
    EXPECT_EQ(rig.clock->beatIndex, 2);
    // 2756.25 - 0.3, rounded up to whole samples.
    EXPECT_EQ(rig.clock->samplesToTick + 1, 2756);
    EXPECT_EQ(rig.clock->carry, float(double(float(2756.25 - 0.3f)) - 2756.0));
}

struct PositionCase {
    double position;
    std::int32_t beatIndex;
    double phaseError;
};

TEST(Lock, WholeBeatIsTruncatedTowardZero) {
    const PositionCase cases[] = {
        {-0.3, 0, -0.3}, // not floor: the beat below would be -1
        {11.9999, 11, -0.0001},
        {-2.5, -2, 0.5},
        {10.3, 10, 0.3},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.position);
        ClockRig rig;
        rig.transport = Transport::runningFrom(c.position);
        rig.transport.nullAnswers = 1; // answered at the tick: no re-sync before the lock
        rig.block(1);
        EXPECT_EQ(rig.clock->beatIndex, c.beatIndex);
        EXPECT_NEAR(rig.clock->phaseError, c.phaseError, 1e-6);
    }
}

// The lock's error is made here by placing the clock at a chosen pulse with a zero carry at
// a tick, with the host at a chosen fraction of its beat.
struct WrapCase {
    const char* name;
    std::int32_t pulseBefore;
    float pulseLevelBefore; // 0.0: the tick is a rising edge
    double position;
    double phaseError;
    std::int32_t interval; // 2756.25 - 2 x 4 x 2756.25 x phaseError, at least 2, rounded up
};

TEST(Lock, ErrorWrapsOnceByOneBeat) {
    const WrapCase cases[] = {
        {"0.7", 3, 0.0f, 10.7, -0.3, 9372},
        {"-0.7", 2, 0.0f, 10.05, 0.3, 2},
        {"0.5", 3, 0.0f, 10.5, 0.5, 2},
        {"-0.5", 2, 0.0f, 10.25, -0.5, 13782},
        // A falling edge of pulse 9 under a divide of 4, as just after a lowered divide: the
        // lock takes the count as 9 rem 4, so it expects 1.5 / 4 = 0.375, not 9.5 / 4.
        {"count above the divide", 9, 0.5f, 10.275, -0.1, 4962},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClockRig rig;
        rig.clock->pulseIndex = c.pulseBefore;
        rig.clock->pulseOut.set(0, c.pulseLevelBefore);
        rig.transport = Transport::runningFrom(c.position);
        rig.transport.nullAnswers = 1; // answered at the tick: no re-sync before the lock
        rig.block(1);
        EXPECT_NEAR(rig.clock->phaseError, c.phaseError, 1e-6);
        EXPECT_EQ(rig.clock->samplesToTick + 1, c.interval);
    }
}

TEST(TimeInfo, AskedAtTheFirstSampleThenAtTicksUntilTheHostAnswers) {
    struct Case {
        int nullAnswers;
        std::size_t requests;
        Ticks tempoChanges;
    };
    // One call of 8192 samples holds the ticks at 0, 2757 and 5513 (the interval after an
    // unanswered first tick is that of 120 beats per minute). The first request is the
    // call's own, at its first sample.
    for (const Case& c : {Case{0, 1, {0}}, Case{1, 2, {0}}, Case{2, 3, {2757}}, Case{3, 4, {5513}},
                          Case{4, 4, {}}}) {
        SCOPED_TRACE(c.nullAnswers);
        ClockRig rig;
        rig.transport.running = true;
        rig.transport.nullAnswers = c.nullAnswers;
        rig.block(8192);
        EXPECT_EQ(firstN(rig.ticks(), 3), (Ticks{0, 2757, 5513}));
        EXPECT_EQ(rig.host.timeInfoRequests(), c.requests);
        EXPECT_EQ(rig.changesOf(ClockModule::TempoOutPin), c.tempoChanges);
        EXPECT_EQ(rig.changesOf(ClockModule::TransportRunPin), c.tempoChanges);
        for (const HostCall& call : rig.host.callsWithCode(HostRequestGetTimeInfo)) {
            EXPECT_EQ(call.index, 0);
            EXPECT_EQ(call.value, 0x600);
            EXPECT_EQ(call.pointer, nullptr);
            EXPECT_EQ(bitsOf(call.opt), bitsOf(0.0f));
        }
    }
}

TEST(TimeInfo, TempoAndTransportChangeAtTheCallsFirstSample) {
    ClockRig rig;
    rig.run(8192, 512);
    rig.transport = Transport::runningFrom(0.0, 150.0);
    rig.host.clear();
    // The host at beat 0.4644 of a grid of 4410 samples a pulse: the free-running pulse is
    // cut at the start, and the first tick is the rising edge at pulse 2, at 8820.
    rig.block(8192);
    const std::vector<Announcement> heard = rig.host.announcements();
    const std::vector<Announcement> expected{
        {8192, ClockModule::PulseOutPin, 1},
        {8192, ClockModule::TempoOutPin, 1},
        {8192, ClockModule::TransportRunPin, 1},
        {8820, ClockModule::PulseOutPin, 1},
    };
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_EQ(std::vector<Announcement>(heard.begin(), heard.begin() + 4), expected);
    EXPECT_EQ(rig.clock->tempoOut.getValue(), 15.0f);
    EXPECT_EQ(rig.host.timeInfoRequests(), 1u);
    for (std::size_t i = 4; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].pin, ClockModule::PulseOutPin) << "at " << heard[i].time;
    }
}

TEST(Announcements, ATickAnnouncesInPinOrderAndOnlyChanges) {
    ClockRig rig;
    rig.transport.running = true;
    rig.block(512);
    EXPECT_EQ(rig.host.announcements(), (std::vector<Announcement>{
                                            {0, ClockModule::PulseOutPin, 1},
                                            {0, ClockModule::BarStartPin, 1},
                                            {0, ClockModule::TempoOutPin, 1},
                                            {0, ClockModule::TransportRunPin, 1},
                                        }));
    rig.host.clear();
    rig.run(8192, 512);
    // Falling edge with the bar mark, then edges only.
    EXPECT_EQ(rig.host.announcements(), (std::vector<Announcement>{
                                            {2757, ClockModule::PulseOutPin, 1},
                                            {2757, ClockModule::BarStartPin, 1},
                                            {5513, ClockModule::PulseOutPin, 1},
                                        }));
}

TEST(TempoLevel, IsTheTempoInSingleTimesATenthInSingle) {
    struct Case {
        double tempo;
        float level;
    };
    // 140.1 x 0.1 rounded once would give 14.0100002; 1e-38 gives a level below the
    // smallest normal float, kept as it is.
    for (const Case& c :
         {Case{120.0, 12.0f}, Case{140.1, 14.0100011825561523f}, Case{99.9, 9.99000072479248f},
          Case{-120.0, -12.0f}, Case{1e-38, 1.00000002e-39f}}) {
        SCOPED_TRACE(c.tempo);
        ClockRig rig;
        rig.transport.tempo = c.tempo;
        rig.block(512);
        EXPECT_EQ(bitsOf(rig.clock->tempoOut.getValue()), bitsOf(c.level));
        EXPECT_EQ(runs(rig.buffers[ClockModule::TempoOutPin], 1), runs({c.level}, 1));
    }
}

TEST(TempoLevel, AZeroLevelIsNoChangeAtTheFirstTick) {
    for (const double tempo : {0.0, -0.0, 1e-300}) {
        ClockRig rig;
        rig.transport.tempo = tempo;
        rig.block(512);
        EXPECT_TRUE(rig.changesOf(ClockModule::TempoOutPin).empty());
    }
}

TEST(HalfPeriod, WithoutAnAnswerYetIsThatOf120BpmAtTheModuleRate) {
    struct Case {
        float rate;
        Ticks ticks;
    };
    for (const Case& c :
         {Case{48000.0f, {0, 3000, 6000, 9000}}, Case{44100.0f, {0, 2757, 5513, 8269}},
          Case{std::nanf(""), {0, 2757, 5513, 8269}}, Case{0.0f, {0, 2757, 5513, 8269}}}) {
        SCOPED_TRACE(c.rate);
        ClockRig rig(c.rate);
        rig.transport.answers = false;
        rig.run(9216, 512);
        EXPECT_EQ(firstN(rig.ticks(), 4), c.ticks);
        // One at each call's first sample and one at each tick: 18 calls, 4 ticks.
        EXPECT_EQ(rig.host.timeInfoRequests(), 22u);
    }
}

TEST(HalfPeriod, WithoutAnAnswerTheLastAnsweredOneIsKept) {
    ClockRig rig;
    rig.transport.tempo = 60.0;
    rig.block(512);
    rig.transport.answers = false;
    rig.run(30000, 512);
    EXPECT_EQ(firstN(rig.ticks(), 5), (Ticks{0, 5513, 11025, 16538, 22050}));
}

TEST(CallLength, ACallEndingJustBeforeATickLeavesItToTheNext) {
    ClockRig rig;
    rig.block(2757);
    EXPECT_EQ(rig.ticks(), Ticks{0});
    EXPECT_EQ(rig.clock->samplesToTick, 0);
    EXPECT_EQ(rig.host.timeInfoRequests(), 1u);
    rig.markBuffers();
    rig.block(10);
    EXPECT_EQ(rig.ticks(), (Ticks{0, 2757}));
    EXPECT_EQ(rig.host.timeInfoRequests(), 2u);
    EXPECT_EQ(runs(rig.buffers[ClockModule::PulseOutPin], 12), "0*10 -*2");
}

TEST(CallLength, AShortCallAsksOnceAndOnlyFills) {
    ClockRig rig;
    rig.block(1);
    const std::int32_t before = rig.clock->samplesToTick;
    rig.host.clear();
    rig.block(100);
    EXPECT_EQ(rig.clock->samplesToTick, before - 100);
    EXPECT_EQ(rig.host.timeInfoRequests(), 1u);
    EXPECT_TRUE(rig.host.announcements().empty());
}

TEST(CallLength, NoSamplesDoNothing) {
    ClockRig rig;
    rig.block(700);
    rig.markBuffers();
    rig.host.clear();
    const ProbeClock& c = *rig.clock;
    const auto state = [&c] {
        return std::make_tuple(c.samplesToTick, c.carry, c.phaseError, c.pulseIndex, c.beatIndex,
                               c.pulseOut.getValue(), c.pulseOut.getRemaining());
    };
    const auto before = state();
    rig.block(0);
    rig.clock->generate(0, 0);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(rig.host.calls.empty());
    for (const std::vector<float>& buffer : rig.buffers) {
        EXPECT_EQ(runs(buffer, 8192), "-*8192");
    }
}

// The base's sample clock moves back by a call's negative count; the tick in waiting moves with
// it and stays at its sample time, so the two stay in step.
TEST(CallLength, ANegativeCountKeepsTheTickInWaitingAtItsSample) {
    ClockRig rig;
    rig.block(2700);
    ASSERT_EQ(rig.clock->getSampleClock() + rig.clock->samplesToTick, 2757u);
    rig.instance.process(0, static_cast<std::uint32_t>(-100));
    EXPECT_EQ(rig.clock->getSampleClock(), 2600u);
    EXPECT_EQ(rig.clock->getSampleClock() + rig.clock->samplesToTick, 2757u);
    rig.instance.process(0, 512);
    EXPECT_EQ(rig.ticks(), (Ticks{0, 2757}));
}

TEST(PulseDivide, ANewChoiceStartsANewRunThatAsksAgain) {
    ClockRig rig;
    rig.queueDivide(1000, 8);
    rig.block(4096); // runs 0-1000 and 1000-4096, each asking at its first sample
    EXPECT_EQ(rig.host.timeInfoRequests(), 2u);
    std::int32_t highest = 0;
    for (int i = 0; i < 64; ++i) {
        rig.block(512);
        highest = std::max(highest, rig.clock->pulseIndex);
        ASSERT_LT(rig.clock->pulseIndex, 8);
    }
    EXPECT_EQ(highest, 7);
    // Stopped, the pending tick is re-timed to divide 8 at 1000: 1756.25 samples to go at
    // 2756.25 a half-pulse become 878.125 at 1378.125.
    EXPECT_EQ(firstN(rig.ticks(), 5), (Ticks{0, 1879, 3257, 4635, 6013}));
}

// Rising edges are every other tick, from the first.
Ticks risingEdges(const Ticks& ticks) {
    Ticks rising;
    for (std::size_t i = 0; i < ticks.size(); i += 2) {
        rising.push_back(ticks[i]);
    }
    return rising;
}

// A new divide while the transport runs is on its grid from the change: the first rising edge
// after it comes within a pulse of the new divide, and it and every later one lie on the new
// grid. A lowered divide's pulse count may still hold a pulse of the old divide at the change,
// which must not throw the clock off its beat.
TEST(PulseDivide, ANewDivideWhileRunningIsOnItsGridFromTheChange) {
    struct Case {
        std::int32_t from;
        std::int32_t to;
    };
    // At 128 bpm neither a beat nor a pulse is a whole number of samples.
    constexpr double tempo = 128.0;
    constexpr double samplesPerBeat = 44100.0 * 60.0 / tempo;
    for (const Case c : {Case{64, 1}, Case{64, 2}, Case{24, 3}, Case{8, 4}, Case{3, 1}, Case{1, 4},
                         Case{4, 64}, Case{3, 8}}) {
        for (const double changeBeat : {5.0, 5.3, 5.51, 5.97, 8.97}) {
            for (const std::uint32_t length : {64u, 512u}) {
                SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " at beat "
                                                  << changeBeat << ", blocks of " << length);
                ClockRig rig;
                rig.transport = Transport::runningFrom(0.0, tempo);
                rig.queueDivide(0, c.from);
                const auto change = static_cast<std::uint32_t>(changeBeat * samplesPerBeat);
                rig.run(change - change % length, length);
                rig.queueDivide(change, c.to);
                rig.run(change + static_cast<std::uint32_t>(6 * samplesPerBeat), length);

                const double pulse = samplesPerBeat / c.to;
                const Ticks after = between(risingEdges(rig.ticks()), change, rig.hostSample);
                if (after.empty()) {
                    ADD_FAILURE() << "no rising edge after the change";
                    continue;
                }
                EXPECT_LE(after.front(), change + pulse + 1.0);
                for (const std::uint32_t edge : after) {
                    // A tick lies up to one sample after its exact time.
                    const double late = edge - std::round(edge / pulse) * pulse;
                    EXPECT_TRUE(late >= 0.0 && late <= 1.0)
                        << "edge at " << edge << ": " << late << " samples late";
                }
            }
        }
    }
}

class CountingClock : public ClockModule {
  public:
    using ClockModule::ClockModule;
    void generate(std::int32_t bufferOffset, std::int32_t sampleFrames) override {
        ++runs;
        lastOffset = bufferOffset;
        lastFrames = sampleFrames;
    }
    int runs = 0;
    std::int32_t lastOffset = 0;
    std::int32_t lastFrames = 0;
};

TEST(BlockRoutine, ADerivedGenerateIsTheOneRun) {
    FakeHost host;
    auto* clock = new CountingClock(FakeHost::callback());
    host.attach(clock->getHostRecord());
    dispatchEntry(clock->getHostRecord(), ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    processEntry(clock->getHostRecord(), 7, 300);
    EXPECT_EQ(clock->runs, 1);
    EXPECT_EQ(clock->lastOffset, 7);
    EXPECT_EQ(clock->lastFrames, 300);
    EXPECT_EQ(host.timeInfoRequests(), 0u);
    EXPECT_TRUE(host.announcements().empty());
    dispatchEntry(clock->getHostRecord(), ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

// Folds words into a 64-bit FNV-1a fingerprint.
class Fingerprint {
  public:
    void add(std::uint32_t word) {
        for (int byte = 0; byte < 4; ++byte) {
            value = (value ^ ((word >> (8 * byte)) & 0xFFu)) * 0x100000001B3ull;
        }
    }
    std::uint64_t value = 0xCBF29CE484222325ull;
};

// Every tick and every rounding of a long run through tempo, divide, transport and block
// length changes, folded into one number. All three builds must reach the same one: the
// float arithmetic is the same everywhere, to the bit.
TEST(Determinism, ALongVariedRunHasOneFingerprint) {
    ClockRig rig(48000.0f);
    rig.transport = Transport::runningFrom(3.14159, 97.3);
    const double tempos[] = {97.3, 140.1, 133.7, 60.5, 171.3, 99.9};
    const std::int32_t divides[] = {3, 12, 24, 64, 1, 4, 16};
    std::uint32_t lcg = 12345;
    const auto next = [&lcg](std::uint32_t range) {
        lcg = lcg * 1664525u + 1013904223u;
        return (lcg >> 8) % range;
    };
    Fingerprint fingerprint;
    for (int blockNumber = 0; blockNumber < 3000; ++blockNumber) {
        if (blockNumber % 97 == 0) {
            rig.transport.tempo = tempos[next(6)];
        }
        if (blockNumber % 131 == 0) {
            rig.queueDivide(rig.hostSample + next(256), divides[next(7)]);
        }
        if (blockNumber % 389 == 0) {
            rig.transport.running = !rig.transport.running;
        }
        rig.block(1 + next(1024), static_cast<std::int32_t>(next(4096)));
        fingerprint.add(bitsOf(rig.clock->carry));
        fingerprint.add(bitsOf(rig.clock->phaseError));
        fingerprint.add(static_cast<std::uint32_t>(rig.clock->samplesToTick));
        fingerprint.add(static_cast<std::uint32_t>(rig.clock->beatIndex));
    }
    for (const Announcement& a : rig.host.announcements()) {
        fingerprint.add(a.time);
        fingerprint.add(static_cast<std::uint32_t>(a.pin));
    }
    EXPECT_EQ(rig.host.announcements().size(), 2624u);
    EXPECT_EQ(fingerprint.value, 9158650389893625902ull);
}

} // namespace
} // namespace tactorium::testing
