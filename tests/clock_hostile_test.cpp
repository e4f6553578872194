// Time information and settings no sound host sends, each followed by sound ones: the clock
// never writes a NaN or an infinity, never converts a float out of an integer's range, and
// once the host is sound again it runs at the host's tempo and locks as if nothing happened.
#include "tests/clock_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace tactorium::testing {
namespace {

using Ticks = std::vector<std::uint32_t>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Finite, so that a NaN or an infinity in a buffer can only have come from the module.
constexpr float finiteMarker = -3.0f;
constexpr std::uint32_t beat = 22050; // samples per beat at 44100 and 120

Ticks between(const Ticks& ticks, std::uint32_t from, std::uint32_t to) {
    Ticks found;
    std::copy_if(ticks.begin(), ticks.end(), std::back_inserter(found),
                 [&](std::uint32_t t) { return t >= from && t < to; });
    return found;
}

void expectAllFinite(const ClockRig& rig, std::size_t length) {
    const ProbeClock& clock = *rig.clock;
    for (const StepOutput* out :
         {&clock.pulseOut, &clock.barStartOut, &clock.tempoOut, &clock.transportOut}) {
        ASSERT_TRUE(std::isfinite(out->getValue()));
    }
    for (const std::vector<float>& buffer : rig.buffers) {
        ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + length,
                                [](float x) { return std::isfinite(x); }))
            << "block ending at " << rig.hostSample;
    }
    ASSERT_TRUE(std::isfinite(clock.carry));
    ASSERT_TRUE(std::isfinite(clock.phaseError));
    ASSERT_GE(clock.samplesToTick, 0);
}

void runChecked(ClockRig& rig, std::uint32_t until, std::uint32_t samples = 512) {
    while (rig.hostSample < until) {
        rig.markBuffers(finiteMarker);
        rig.block(samples);
        expectAllFinite(rig, samples);
    }
}

struct HostileCase {
    std::string name;
    std::function<void(ClockRig&)> disturb;
    std::function<void(ClockRig&)> restore;
};

std::string named(const char* what, double value) {
    std::ostringstream text;
    text << what << ' ' << value;
    return text.str();
}

HostileCase tempo(double value) {
    return {named("tempo", value), [value](ClockRig& rig) { rig.transport.tempo = value; },
            [](ClockRig& rig) { rig.transport.tempo = 120.0; }};
}

HostileCase position(double value) {
    return {named("position", value),
            [value](ClockRig& rig) { rig.transport.fixedPosition = value; },
            [](ClockRig& rig) { rig.transport.fixedPosition.reset(); }};
}

HostileCase sampleRate(float value) {
    return {named("sample rate", value), [value](ClockRig& rig) { rig.setModuleSampleRate(value); },
            [](ClockRig& rig) { rig.setModuleSampleRate(44100.0f); }};
}

const HostileCase hostileCases[] = {
    tempo(0.0),
    tempo(-0.0),
    tempo(nan),
    tempo(inf),
    tempo(-inf),
    tempo(-120.0), // sound by the steps: every interval falls to 2 samples
    tempo(1e-9),   // a half-period of hours, beyond any count
    tempo(-1e-9),
    tempo(1e-300), // no pulse per sample in single: an infinite half-period
    tempo(1e300),  // infinitely many pulses per sample: a half-period of 0
    tempo(6.6e43), // a half-period below the smallest normal float; no single tempo level
    position(nan),
    position(inf),
    position(-inf),
    position(1e10),
    position(-1e10),
    position(2147483648.0),  // the first whole beat past a signed 32-bit count
    position(-2147483649.0), // the first one below it
    position(2147483647.5),  // fits: the next beat count goes past the largest
    position(-2147483648.5), // fits: the smallest beat count
    position(std::numeric_limits<double>::max()),
    position(-0.3),
    sampleRate(0.0f),
    sampleRate(-0.0f),
    sampleRate(float(nan)),
    sampleRate(float(inf)),
    sampleRate(-44100.0f),
    sampleRate(1e-30f), // sound: a half-period below the floor, positions beyond any count
};

TEST(HostileHost, NothingLastsOnceTheHostIsSoundAgain) {
    constexpr std::uint32_t disturbedFrom = 2 * beat;
    constexpr std::uint32_t soundFrom = 3 * beat;
    constexpr std::uint32_t end = 12 * beat;
    ClockRig reference;
    reference.transport = Transport::runningFrom(0.0);
    reference.run(end, 512);

    for (const HostileCase& c : hostileCases) {
        SCOPED_TRACE(c.name);
        ClockRig rig;
        rig.transport = Transport::runningFrom(0.0);
        runChecked(rig, disturbedFrom);
        c.disturb(rig);
        runChecked(rig, soundFrom);
        c.restore(rig);
        runChecked(rig, end);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(between(rig.ticks(), 10 * beat, end), between(reference.ticks(), 10 * beat, end));
        EXPECT_EQ(between(rig.changesOf(ClockModule::BarStartPin), 8 * beat, end),
                  between(reference.changesOf(ClockModule::BarStartPin), 8 * beat, end));
        EXPECT_EQ(rig.clock->pulseIndex, reference.clock->pulseIndex);
        EXPECT_EQ(rig.clock->beatIndex, reference.clock->beatIndex);
        EXPECT_LT(std::fabs(rig.clock->phaseError), 1e-14);
        EXPECT_EQ(rig.clock->tempoOut.getValue(), 12.0f);
        EXPECT_EQ(rig.clock->transportOut.getValue(), 1.0f);
    }
}

TEST(HostileHost, AnUnsoundAnswerStillSetsTransportAndAFiniteTempoLevel) {
    struct Case {
        double tempo;
        float rate;
        float tempoLevel;
    };
    for (const Case& c :
         {Case{0.0, 44100.0f, 0.0f}, Case{nan, 44100.0f, 0.0f}, Case{inf, 44100.0f, 0.0f},
          Case{120.0, 0.0f, 12.0f}, Case{90.0, float(nan), 9.0f}}) {
        SCOPED_TRACE(c.tempo);
        SCOPED_TRACE(c.rate);
        ClockRig rig(c.rate);
        rig.transport = Transport::runningFrom(10.3, c.tempo);
        runChecked(rig, 8192);
        EXPECT_EQ(rig.clock->tempoOut.getValue(), c.tempoLevel);
        EXPECT_EQ(rig.clock->transportOut.getValue(), 1.0f);
        EXPECT_EQ(rig.changesOf(ClockModule::TransportRunPin), Ticks{0});
        // No lock: the beat count goes on from the clock's own, and the clock runs free at
        // the half-period of 120 beats per minute at 44100.
        EXPECT_EQ(rig.clock->beatIndex, 0);
        EXPECT_EQ(rig.clock->phaseError, 0.0f);
        EXPECT_EQ(between(rig.ticks(), 0, 8192), (Ticks{0, 2757, 5513}));
    }
}

TEST(HostileHost, ANegativeTempoGoesThroughTheSteps) {
    ClockRig rig;
    rig.transport.tempo = -120.0;
    runChecked(rig, 1024);
    EXPECT_EQ(rig.clock->tempoOut.getValue(), -12.0f);
    const Ticks ticks = rig.ticks();
    ASSERT_EQ(ticks.size(), 512u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        ASSERT_EQ(ticks[i], 2 * i);
    }
}

TEST(HostileHost, ADivideOutsideTheChoicesCountsAsFour) {
    ClockRig reference;
    reference.transport = Transport::runningFrom(10.3);
    reference.run(10 * beat, 512);
    for (const std::int32_t divide : {0, 65535, 100, 65, 32768, -5}) {
        SCOPED_TRACE(divide);
        ClockRig rig;
        rig.transport = Transport::runningFrom(10.3);
        rig.queueDivide(0, divide);
        runChecked(rig, 4 * beat);
        rig.queueDivide(rig.hostSample + 100, ClockModule::defaultPulseDivide);
        runChecked(rig, 10 * beat);
        EXPECT_EQ(rig.host.announcements(), reference.host.announcements());
    }
}

TEST(HostileHost, TheEndsOfTheChoiceListAreUsedAsTheyStand) {
    struct Case {
        std::int32_t divide;
        Ticks ticks; // half-periods 172.265625 and 11025
    };
    for (const Case& c :
         {Case{64, {0, 173, 345, 517, 690}}, Case{1, {0, 11025, 22050, 33075, 44100}}}) {
        SCOPED_TRACE(c.divide);
        ClockRig rig;
        rig.queueDivide(0, c.divide);
        runChecked(rig, 50000);
        EXPECT_EQ(between(rig.ticks(), 0, c.ticks.back() + 1), c.ticks);
    }
}

// A tempo so low that half a pulse lasts 2^31 samples or more is no usable answer: the clock
// goes on at the half-period it has, without a lock, and takes the next sound answer.
TEST(HostileHost, ATempoOfHoursPerPulseIsNotTaken) {
    constexpr std::uint32_t end = 12 * beat;
    ClockRig reference;
    reference.transport = Transport::runningFrom(0.0);
    reference.run(end, 512);
    for (const double tiny : {1e-9, -1e-9}) {
        SCOPED_TRACE(tiny);
        ClockRig rig;
        rig.transport = Transport::runningFrom(0.0);
        runChecked(rig, 2 * beat);
        rig.transport.tempo = tiny;
        const std::uint32_t from = rig.hostSample;
        rig.block(8192); // three ticks
        EXPECT_EQ(rig.changesOf(ClockModule::TempoOutPin), (Ticks{0, from}));
        EXPECT_EQ(rig.clock->tempoOut.getValue(), float(double(float(tiny)) * double(0.1f)));
        EXPECT_EQ(rig.clock->transportOut.getValue(), 1.0f);
        EXPECT_EQ(between(rig.ticks(), from, rig.hostSample),
                  between(reference.ticks(), from, rig.hostSample));
        rig.transport.tempo = 120.0;
        runChecked(rig, end);
        EXPECT_EQ(between(rig.ticks(), from, end), between(reference.ticks(), from, end));
        EXPECT_LT(std::fabs(rig.clock->phaseError), 1e-14);
        EXPECT_EQ(rig.clock->tempoOut.getValue(), 12.0f);
    }
}

// At a tempo so high that every interval falls to the 2-sample floor, a new tempo re-times the
// tick in waiting from the interval as it would be without the floor: from 1,000,000 bpm to 120,
// the stopped clock's next tick comes within a half-period of 120 bpm, and it runs on at it.
TEST(HostileHost, AReTimeAfterTheFloorScalesTheIntervalWithoutIt) {
    for (const std::uint32_t length : {64u, 509u}) {
        SCOPED_TRACE(length);
        ClockRig rig;
        rig.transport.tempo = 1e6;
        runChecked(rig, 1024, length);
        rig.transport.tempo = 120.0;
        const std::uint32_t from = rig.hostSample;
        runChecked(rig, from + 2 * beat, length);
        const Ticks ticks = between(rig.ticks(), from, rig.hostSample);
        ASSERT_GE(ticks.size(), 4u);
        EXPECT_LE(ticks.front() - from, 2757u);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const std::uint32_t interval = ticks[i] - ticks[i - 1];
            EXPECT_TRUE(interval == 2756 || interval == 2757) << interval;
        }
    }
}

// A re-time whose result no count holds is no re-time: the clock works out the interval from
// the new half-period at once. The interval in waiting is 10^6 samples worked out at a
// half-period of 1 sample, as a lock that lengthened it at an absurd tempo leaves it; scaled to
// 120 bpm it would be 2.76e9 samples.
TEST(HostileHost, AReTimeBeyondACountSchedulesFromTheNewHalfPeriod) {
    ClockRig rig;
    rig.block(1);
    rig.clock->samplesToTick = 1000000;
    rig.clock->carry = 0.0f;
    rig.clock->pendingHalfPeriod = 1.0f;
    const std::uint32_t from = rig.hostSample;
    runChecked(rig, from + beat);
    EXPECT_EQ(between(rig.ticks(), from, from + beat),
              (Ticks{from + 2757, from + 5513, from + 8269, from + 11025, from + 13782,
                     from + 16538, from + 19294}));
}

TEST(HostileHost, AnIntervalBeyondACountIsClampedAndWaitedOut) {
    ClockRig rig;
    // A half-period of 1.65e9 samples, which a count holds, and a lock error of -0.3 beats
    // that lengthens the interval beyond it. The host answers only at the tick, so that the
    // lock, not a re-sync, fixes the interval.
    rig.transport = Transport::runningFrom(10.7, 2e-4);
    rig.transport.nullAnswers = 1;
    rig.block(512);
    constexpr std::int32_t longest = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(rig.clock->samplesToTick, longest - 512);
    EXPECT_EQ(rig.clock->carry, 0.0f);

    // Fills write a block's worth after a change at most, so a long call is cheap.
    rig.transport.answers = false;
    rig.block(static_cast<std::uint32_t>(rig.clock->samplesToTick));
    EXPECT_EQ(rig.ticks(), Ticks{0});
    // A sound answer puts the clock on the host's grid at once: the pulse that waited is cut
    // at the call's first sample, and the next boundary of the grid is a rising edge.
    rig.transport.answers = true;
    rig.transport.tempo = 120.0;
    const std::uint32_t resumed = rig.hostSample;
    runChecked(rig, resumed + 4 * beat);
    EXPECT_EQ(between(rig.ticks(), resumed, resumed + 1), Ticks{resumed});
    const Ticks ticks = between(rig.ticks(), resumed + 1, resumed + 4 * beat);
    ASSERT_GE(ticks.size(), 31u);
    EXPECT_LE(ticks.front() - resumed, 5513u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const std::uint32_t interval = ticks[i] - ticks[i - 1];
        EXPECT_TRUE(interval == 2756 || interval == 2757) << interval;
    }
    EXPECT_LT(std::fabs(rig.clock->phaseError), 1e-6);
}

} // namespace
} // namespace tactorium::testing
