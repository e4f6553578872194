// Pulse generation and tempo lock.
//
// All time arithmetic is done in double and rounded once to float at fixed points; those
// roundings decide where ticks land, so they are written out one by one and must not be
// merged, reordered or contracted.
#include "modules/clock/clock_module.h"
#include "modules/clock/line_tolerance.h"

#include "host/time_info.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tactorium {

namespace {

constexpr float pulseHigh = 0.5f;
constexpr float barHigh = 0.5f;
constexpr float transportRunning = 1.0f;
// The tempo level is bpm times 0.1, with 0.1 itself rounded to float.
constexpr float tempoScale = 0.1f;
// Tempo assumed until the host has answered with a usable one.
constexpr double fallbackTempo = 120.0;
constexpr float fallbackSampleRate = 44100.0f;
// No interval is shorter than this many samples.
constexpr float minimumInterval = 2.0f;

// The double and float functions below are inlined where they are used: in the 32-bit Windows
// build even a file's own functions return a double on the x87 stack, and that build's C
// library takes a magnitude with the x87 unit's fabs.
[[gnu::always_inline]] inline double magnitude(double x) {
    return __builtin_fabs(x);
}

[[gnu::always_inline]] inline float magnitude(float x) {
    return __builtin_fabsf(x);
}

[[gnu::always_inline]] inline float toSingle(double x) {
    return static_cast<float>(x);
}

bool usableSampleRate(float rate) {
    return std::isfinite(rate) && rate > 0.0f;
}

struct Tempo {
    double beatsPerSample;
    float halfPeriod;
};

Tempo tempoAt(double bpm, float sampleRate, std::int32_t divide) {
    const double beatsPerSample = bpm / (static_cast<double>(sampleRate) * 60.0);
    const float pulsesPerSample = toSingle(static_cast<double>(divide) * beatsPerSample);
    return {beatsPerSample, toSingle(0.5 / static_cast<double>(pulsesPerSample))};
}

// Half-periods of this magnitude or more give no interval that a signed 32-bit count holds.
constexpr float longestHalfPeriod = 2147483648.0f;
// 2^31: an interval of this many samples or more rounds up past the largest count. The float
// below it, 2^31 - 128, rounds up to itself.
constexpr float wholeSampleLimit = 2147483648.0f;

// A truncation of `position` to int32 that is defined.
bool wholeBeatFits(double position) {
    return position > -2147483649.0 && position < 2147483648.0;
}

// The three below give what floor, ceil and the remainder of int64 give, without the library
// calls that these are in the 32-bit builds; bench/run counts them in every tick.

// position - floor(position), for a position that wholeBeatFits and its truncation `whole`:
// the same double, +0.0 for a whole position.
[[gnu::always_inline]] inline double fractionAbove(double position, std::int32_t whole) {
    double below = static_cast<double>(whole);
    if (below > position) {
        below -= 1.0;
    }
    return below == position ? 0.0 : position - below;
}

// ceil of an interval of at least 2 samples and below 2^31; the interval is a float, so from
// 2^23 on it is whole already.
std::int32_t wholeSamplesFrom(float exact) {
    const auto whole = static_cast<std::int32_t>(exact);
    return static_cast<float>(whole) < exact ? whole + 1 : whole;
}

// (value + 1) rem divisor, the remainder of signed division, for a divisor of at least 1. The
// usual step and wrap to 0 take no division and no 64-bit arithmetic, and only the one count
// whose successor does not fit 32 bits (the lock may set a count to the largest int32) takes a
// 64-bit division.
std::int32_t nextCount(std::int32_t value, std::int32_t divisor) {
    if (value >= -1 && value < divisor - 1) {
        return value + 1;
    }
    if (value == divisor - 1) {
        return 0;
    }
    return value < std::numeric_limits<std::int32_t>::max()
               ? (value + 1) % divisor
               : static_cast<std::int32_t>((static_cast<std::int64_t>(value) + 1) % divisor);
}

// Re-syncs and the grid test need whole pulse and beat numbers that an int32 holds, with room
// for the pulse before the boundary.
bool positionForGrid(double position) {
    return position > -2147483646.0 && position < 2147483646.0;
}

// A call leaves room for the next only from positions that the host, flowing on to the tick in
// waiting less than a beat away, cannot take beyond those.
constexpr double roomyPositions = 2147483644.0;

// floor and ceil of any double, as the C library gives them (the sign of a zero included),
// from SSE2 arithmetic alone: in the 32-bit builds the library's are x87 code that returns on
// the x87 stack. From 2^52 on every double is whole; below, adding and taking away 2^52 rounds
// the magnitude to a whole number exactly, in the module's round-to-nearest.
constexpr double firstWholeOnly = 4503599627370496.0;

[[gnu::always_inline]] inline double floorOf(double x) {
    if (!(magnitude(x) < firstWholeOnly)) {
        return x;
    }
    double whole = __builtin_copysign((magnitude(x) + firstWholeOnly) - firstWholeOnly, x);
    if (whole > x) {
        whole -= 1.0;
    }
    return whole;
}

[[gnu::always_inline]] inline double ceilOf(double x) {
    return -floorOf(-x);
}

// A bound, many times over, on what the roundings of two calls' positions, lines and tick times
// can move the tick in waiting against the host's grid from one call to the next, the host
// exactly on its line: in beats, from the magnitudes of this call's position, the host's beat
// and the line kept for the next call, and of a tick in waiting at most a beat away.
[[gnu::always_inline]] inline double roundingReach(double position, double beatPosition,
                                                   double line) {
    return (magnitude(position) + magnitude(beatPosition) + magnitude(line) + 2.0) * 0x1p-44;
}

// The buffer position at which a call ends, exactly: both counts are whole doubles, and so is
// their sum, below 2^33.
[[gnu::always_inline]] inline double endOf(std::int32_t bufferOffset, std::int32_t sampleFrames) {
    return static_cast<double>(bufferOffset) + static_cast<double>(sampleFrames);
}

// x mod m, floored, for whole doubles: never negative.
[[gnu::always_inline]] inline double flooredRemainder(double x, double m) {
    return x - m * floorOf(x / m);
}

bool transportRuns(const TimeInfo& info) {
    return (static_cast<std::uint8_t>(info.flags) & TIME_INFO_TRANSPORT_RUNNING) != 0;
}

std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::uint32_t bitsOf(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

void ClockModule::workOutTerms(double bpm, float rate, std::int32_t divide) {
    const Tempo tempo = tempoAt(bpm, rate, divide);
    steadyRoom = -1.0;
    terms.tempoBits = bitsOf(bpm);
    terms.rateBits = bitsOf(rate);
    terms.divide = divide;
    terms.beatsPerSample = tempo.beatsPerSample;
    terms.halfPeriod = tempo.halfPeriod;
    terms.valid = std::isfinite(bpm) && bpm != 0.0 && usableSampleRate(rate) &&
                  std::isfinite(tempo.halfPeriod) && tempo.halfPeriod != 0.0f &&
                  magnitude(tempo.halfPeriod) < longestHalfPeriod;
    terms.tempoLevel =
        toSingle(static_cast<double>(static_cast<float>(bpm)) * static_cast<double>(tempoScale));
    terms.lineTolerance = lineTolerance(tempo.beatsPerSample, divide);
    terms.divideSingle = static_cast<float>(divide);
    terms.halfPulses = 2.0 * static_cast<double>(divide);
    terms.halfPulsesPerSample = terms.halfPulses * tempo.beatsPerSample;
    terms.tempoLevelFinite = std::isfinite(terms.tempoLevel);
}

std::int32_t ClockModule::effectiveDivide() const {
    const std::int32_t divide = pulseDivide;
    return divide >= 1 && divide <= maxPulseDivide ? divide : defaultPulseDivide;
}

float ClockModule::halfPeriodWithoutAnswer() {
    if (keptHalfPeriod != 0.0f) {
        return keptHalfPeriod;
    }
    const float rate = getSampleRate();
    return tempoAt(fallbackTempo, usableSampleRate(rate) ? rate : fallbackSampleRate,
                   effectiveDivide())
        .halfPeriod;
}

void ClockModule::fillAll(std::int32_t offset, std::int32_t count) {
    fillEach(std::make_index_sequence<clockOutputCount>{}, offset, count);
}

bool ClockModule::outputsToWrite() const {
    return remainingOfEach(std::make_index_sequence<clockOutputCount>{}) != 0;
}

// Fixes the interval to the next tick from the half-period and the carry, keeping the carry
// between -1 and 0 so that rounding to whole samples does not accumulate.
void ClockModule::scheduleNextTick(float halfPeriod) {
    pendingHalfPeriod = halfPeriod;
    pendingDivide = effectiveDivide();
    float exact = toSingle(static_cast<double>(halfPeriod) + static_cast<double>(carry));
    floorShift = 0.0;
    // Written so that a NaN also falls to the floor.
    if (!(exact >= minimumInterval)) {
        if (exact < minimumInterval) {
            floorShift = static_cast<double>(minimumInterval) - static_cast<double>(exact);
        }
        exact = minimumInterval;
    }
    if (!(exact < wholeSampleLimit)) {
        // Too long to count: wait as long as a count can, and drop the rest rather than carry
        // it into later intervals.
        samplesToTick = std::numeric_limits<std::int32_t>::max();
        carry = 0.0f;
        return;
    }
    samplesToTick = wholeSamplesFrom(exact);
    carry = toSingle(static_cast<double>(exact) -
                     static_cast<double>(static_cast<float>(samplesToTick)));
}

void ClockModule::refreshTerms(double bpm, std::int32_t divide) {
    const float rate = getSampleRate();
    // Keyed by the bits, so that only the very same numbers reuse the terms.
    if (terms.divide != divide || terms.tempoBits != bitsOf(bpm) ||
        terms.rateBits != bitsOf(rate)) {
        workOutTerms(bpm, rate, divide);
        // The same terms again leave the half-period kept.
        if (terms.valid) {
            keptHalfPeriod = terms.halfPeriod;
        }
    }
}

void ClockModule::generate(std::int32_t bufferOffset, std::int32_t sampleFrames) {
    if (sampleFrames <= 0) {
        // No samples: nothing to write and nothing to ask. The base's sample clock moves back
        // by a negative count; the pending tick moves with it and stays at its sample, and
        // where the host's position stands after such a call is not known.
        if (sampleFrames < 0) {
            const std::int64_t later = static_cast<std::int64_t>(samplesToTick) - sampleFrames;
            samplesToTick = later < std::numeric_limits<std::int32_t>::max()
                                ? static_cast<std::int32_t>(later)
                                : std::numeric_limits<std::int32_t>::max();
            lineDivide = 0;
            steadyRoom = -1.0;
        }
        return;
    }
    const CallAnswer call = answerAtStart(bufferOffset, sampleFrames);
    // A call with no tick in it is one stretch of fills, and for a quiet call, in which no
    // output has samples left to write, not even that.
    if (static_cast<std::uint32_t>(sampleFrames) < static_cast<std::uint32_t>(samplesToTick)) {
        samplesToTick -= sampleFrames;
        if (outputsToWrite()) {
            fillAll(bufferOffset, sampleFrames);
        }
        return;
    }
    if (call.answered == Answered::onFromTheLast) {
        generateStretches<true>(bufferOffset, sampleFrames, call);
    } else {
        generateStretches<false>(bufferOffset, sampleFrames, call);
    }
}

const TimeInfo* ClockModule::askTimeInfo() {
    return reinterpret_cast<const TimeInfo*>(
        callHost(HostRequestGetTimeInfo, 0, TIME_INFO_REQUEST_MASK, nullptr, 0.0f));
}

double ClockModule::positionAt(std::int32_t offset, double beatPosition) const {
    return static_cast<double>(offset) * terms.beatsPerSample + beatPosition;
}

ClockModule::CallAnswer ClockModule::answerAtStart(std::int32_t bufferOffset,
                                                   std::int32_t sampleFrames) {
    const TimeInfo* info = askTimeInfo();
    if (info == nullptr) {
        lineDivide = 0; // the call's ticks ask, and may keep the line
        steadyRoom = -1.0;
        return CallAnswer{};
    }
    const double bpm = info->tempo;
    const double beatPosition = info->beatPosition;
    const bool running = transportRuns(*info);
    const double callEnd = endOf(bufferOffset, sampleFrames);
    refreshTerms(bpm, effectiveDivide());
    const double position = positionAt(bufferOffset, beatPosition);
    const double fromLine = magnitude(position - lineNext);
    if (running && fromLine <= steadyRoom) {
        // The answer goes on from the last one within the room that its kept boundary leaves
        // (there is room only with the usable terms it was left with): re-timing and following
        // the grid would change nothing, and the levels are that answer's.
        keepLine(beatPosition, callEnd);
        steadyRoom -= fromLine + roundingReach(position, beatPosition, lineNext);
        return CallAnswer{Answered::onFromTheLast, terms.halfPeriod, beatPosition, true};
    }
    steadyRoom = -1.0;
    CallAnswer call;
    call.answered = Answered::anew;
    const std::uint32_t t0 = getSampleClock();

    // Whether the clock now stands on the host's grid, flowing on or re-synced: the line from
    // this call is then kept for the next.
    bool lined = false;
    if (terms.valid) {
        call.halfPeriod = terms.halfPeriod;
        if (!running || (lastAnswerRunning && pendingDivide == terms.divide)) {
            retime(terms.halfPeriod);
        }
        if (running && bpm > 0.0 && positionForGrid(position)) {
            // A start, a divide change or a position off the host's own line is a jump.
            if (lastAnswerRunning && onTheLine(position)) {
                const double room = followGrid(position, sampleFrames);
                keepLine(beatPosition, callEnd);
                lined = true;
                if (room >= 0.0) {
                    steadyRoom = room - roundingReach(position, beatPosition, lineNext);
                }
            } else if (resync(t0, position)) {
                keepLine(beatPosition, callEnd);
                lineDivide = terms.divide;
                lined = true;
            } else {
                call.halfPeriod = 0.0f; // a grid too far away to count to: no usable answer
            }
        }
        call.beatPosition = beatPosition;
        lastAnswerRunning = running;
    }
    if (!lined) {
        lineDivide = 0;
    }

    call.running = running;
    // A tick at the first sample sets "Tempo Out" and "Transport Run" after its pulse and bar
    // levels, so that the host hears that sample's changes in pin order.
    if (samplesToTick != 0) {
        setAnswerLevels(t0, running);
    }
    return call;
}

void ClockModule::setAnswerLevels(std::uint32_t t, bool running) {
    if (terms.tempoLevelFinite) {
        tempoOut.set(t, terms.tempoLevel);
    }
    transportOut.set(t, running ? transportRunning : 0.0f);
}

bool ClockModule::onTheLine(double position) const {
    return lineDivide == terms.divide && magnitude(position - lineNext) <= terms.lineTolerance;
}

void ClockModule::keepLine(double beatPosition, double callEnd) {
    lineNext = callEnd * terms.beatsPerSample + beatPosition;
}

double ClockModule::followGrid(double position, std::int32_t sampleFrames) {
    const std::int32_t divide = terms.divide;
    const double halfPulses = terms.halfPulses;
    const double untilTick = static_cast<double>(samplesToTick) + static_cast<double>(carry);
    const double tickAt = (position + untilTick * terms.beatsPerSample) * halfPulses;
    const double hostAt = position * halfPulses;
    const bool pulseLow = pulseOut.getValue() == 0.0f;
    if (kept.divide != divide || kept.pulseIndex != pulseIndex || kept.pulseLow != pulseLow) {
        // The boundary the pending tick is meant for, as a residue on the half-pulse grid: the
        // start of the next pulse when the pulse is low now, its middle when it is high.
        const std::int32_t pulse = pulseIndex % divide;
        kept.residue = flooredRemainder(pulseLow ? 2.0 * static_cast<double>((pulse + 1) % divide)
                                                 : 2.0 * static_cast<double>(pulse) + 1.0,
                                        halfPulses);
        kept.pulseIndex = pulseIndex;
        kept.divide = divide;
        kept.pulseLow = pulseLow;
        kept.above = kept.atMost = 0.0; // an empty band: the boundary is found anew
    }
    const double fromResidue = hostAt - 0.5 - kept.residue;
    if (!(fromResidue > kept.above && fromResidue <= kept.atMost)) {
        const double pulses = ceilOf(fromResidue / halfPulses);
        keepBand(pulses, halfPulses);
        // The beat of the pulse that ends at a rising boundary, or of the pulse that a falling
        // one halves.
        kept.beat = static_cast<std::int32_t>(
            floorOf((ceilOf(kept.boundary * 0.5) - 1.0) / static_cast<double>(divide)));
    }
    const double off = tickAt - kept.boundary;
    if (!(magnitude(off) <= 0.5)) {
        return -1.0;
    }
    beatIndex = kept.beat;
    const double halfPulsesPerSample = terms.halfPulsesPerSample;
    if (magnitude(off) <= halfPulsesPerSample) {
        // Room for the next call, where this one has no tick, a sample is at most an eighth of a
        // half-pulse and the tick in waiting at most a quarter more than a half-pulse away: the
        // host then stands within the band from anywhere within the room, its boundary and
        // beat found again, and, until the tick, on the grid that positionForGrid allows.
        const bool roomy =
            static_cast<std::uint32_t>(sampleFrames) < static_cast<std::uint32_t>(samplesToTick) &&
            halfPulsesPerSample <= 0.125 && untilTick * halfPulsesPerSample <= 1.25 &&
            pendingHalfPeriod == terms.halfPeriod && magnitude(position) < roomyPositions;
        return roomy ? (halfPulsesPerSample - magnitude(off)) / halfPulses : -1.0;
    }
    // A boundary the host has just passed is due now.
    double distance = (kept.boundary - hostAt) / halfPulsesPerSample;
    if (!(distance > 0.0)) {
        distance = 0.0;
    }
    samplesToTick = static_cast<std::int32_t>(ceilOf(distance));
    carry = toSingle(distance - static_cast<double>(samplesToTick));
    floorShift = 0.0;
    return -1.0;
}

double ClockModule::roomOnTheLine() const {
    const std::int32_t divide = terms.divide;
    if (!terms.valid || !lastAnswerRunning || lineDivide != divide ||
        !(terms.beatsPerSample > 0.0) || pendingHalfPeriod != terms.halfPeriod ||
        !keptFor(divide) || !(terms.halfPulsesPerSample <= 0.125)) {
        return -1.0;
    }
    return roomFromTheLine();
}

double ClockModule::roomFromTheLine() const {
    if (!(magnitude(lineNext) < roomyPositions) || beatIndex != kept.beat) {
        return -1.0;
    }
    // What followGrid works out for a call that stands on the line, to the bit.
    const double halfPulses = terms.halfPulses;
    const double untilTick = static_cast<double>(samplesToTick) + static_cast<double>(carry);
    const double tickAt = (lineNext + untilTick * terms.beatsPerSample) * halfPulses;
    const double fromResidue = lineNext * halfPulses - 0.5 - kept.residue;
    const double off = tickAt - kept.boundary;
    const double halfPulsesPerSample = terms.halfPulsesPerSample;
    if (!(fromResidue > kept.above && fromResidue <= kept.atMost) ||
        !(magnitude(off) <= halfPulsesPerSample) || !(untilTick * halfPulsesPerSample <= 1.25)) {
        return -1.0;
    }
    // The next call's position against the line itself: no position or beat of this call's in
    // the roundings.
    return (halfPulsesPerSample - magnitude(off)) / halfPulses -
           roundingReach(lineNext, 0.0, lineNext);
}

void ClockModule::keepBand(double pulses, double halfPulses) {
    kept.pulses = pulses;
    kept.boundary = kept.residue + halfPulses * pulses;
    // The band in which the division's ceil is `pulses` again: up to pulses times the grid,
    // where the quotient is at most `pulses`, and from a margin above the grid point before,
    // many times what the quotient's rounding can take back below it.
    kept.atMost = pulses * halfPulses;
    kept.above =
        (pulses - 1.0) * halfPulses + (magnitude(pulses - 1.0) + 1.0) * halfPulses * 0x1p-48;
}

// The boundary after the kept one is the next half-pulse: its residue is one more, wrapping to
// the next grid, and its beat one more where it halves a beat's first pulse. These are what
// followGrid works out for it, exactly: every figure is whole and far below 2^53.
void ClockModule::passKeptBoundary(double halfPulses) {
    kept.pulseIndex = pulseIndex;
    kept.pulseLow = !kept.pulseLow;
    kept.residue += 1.0;
    if (kept.residue == halfPulses) {
        kept.residue = 0.0;
        keepBand(kept.pulses + 1.0, halfPulses);
    } else {
        kept.boundary += 1.0;
    }
    if (kept.residue == 1.0) {
        ++kept.beat;
    }
}

bool ClockModule::resync(std::uint32_t t0, double position) {
    const double divide = static_cast<double>(terms.divide);
    const double pulsesPerSample = divide * terms.beatsPerSample;
    const double pulses = position * divide;
    const double whole = floorOf(pulses);
    const double intoPulse = pulses - whole;
    if (pulseOut.getValue() != 0.0f && intoPulse >= pulsesPerSample && intoPulse < 0.5) {
        // High, where the host is in a pulse's high half and its rising edge is not due now:
        // where the pending tick is that pulse's falling edge, the pulse goes on as the host's
        // own (a jump or a loop by whole pulses). "Bar Start" falls where the pulse is not a
        // bar's first, and is not raised in the middle of one.
        const double distance = (whole + 0.5 - pulses) / pulsesPerSample;
        const double untilTick = static_cast<double>(samplesToTick) + static_cast<double>(carry);
        if (magnitude(distance - untilTick) <= terms.lineTolerance / terms.beatsPerSample &&
            distance < static_cast<double>(wholeSampleLimit)) {
            samplesToTick = static_cast<std::int32_t>(ceilOf(distance));
            carry = toSingle(distance - static_cast<double>(samplesToTick));
            pendingHalfPeriod = terms.halfPeriod;
            pendingDivide = terms.divide;
            floorShift = 0.0;
            const double beat = floorOf(whole / divide);
            beatIndex = static_cast<std::int32_t>(beat);
            pulseIndex = static_cast<std::int32_t>(whole - beat * divide);
            if (pulseIndex != 0 || flooredRemainder(beat, beatsPerBar) != 0.0) {
                barStartOut.set(t0, 0.0f);
            }
            return true;
        }
    }
    // The first boundary at or after the host, or the one it has just passed by less than a
    // sample: that one is due now.
    double boundary = ceilOf(pulses);
    if (intoPulse < pulsesPerSample) {
        boundary = whole;
    }
    const double distance = (boundary - pulses) / pulsesPerSample;
    if (!(distance < static_cast<double>(wholeSampleLimit))) {
        return false;
    }
    floorShift = 0.0;
    samplesToTick = static_cast<std::int32_t>(ceilOf(distance));
    // A pulse that is high up to t0 and rose again there would show no edge, and whatever
    // counts the pulses would miss this one: it rises a sample later, after one low sample.
    if (samplesToTick == 0 && pulseOut.getValue() != 0.0f) {
        samplesToTick = 1;
    }
    carry = toSingle(distance - static_cast<double>(samplesToTick));
    pendingHalfPeriod = terms.halfPeriod;
    pendingDivide = terms.divide;
    const double before = boundary - 1.0;
    const double beat = floorOf(before / divide);
    beatIndex = static_cast<std::int32_t>(beat);
    pulseIndex = static_cast<std::int32_t>(before - beat * divide);
    pulseOut.set(t0, 0.0f);
    barStartOut.set(t0, 0.0f);
    return true;
}

void ClockModule::retime(float halfPeriod) {
    const float old = pendingHalfPeriod;
    if (old == halfPeriod || samplesToTick <= 0 || !(old > 0.0f) || !(halfPeriod > 0.0f)) {
        return;
    }
    const double pending = static_cast<double>(samplesToTick) + static_cast<double>(carry);
    const double scaled =
        (pending - floorShift) * static_cast<double>(halfPeriod) / static_cast<double>(old);
    // A floored interval ends no sooner than the floor lets it, whatever the new tempo.
    double exact = scaled;
    if (floorShift > 0.0 && exact < pending) {
        exact = pending;
    }
    if (!(exact < static_cast<double>(wholeSampleLimit))) {
        carry = 0.0f;
        scheduleNextTick(halfPeriod);
        return;
    }
    floorShift = exact - scaled;
    pendingHalfPeriod = halfPeriod;
    samplesToTick = static_cast<std::int32_t>(ceilOf(exact));
    carry = toSingle(exact - static_cast<double>(samplesToTick));
}

template <bool goesOn>
void ClockModule::generateStretches(std::int32_t bufferOffset, std::int32_t sampleFrames,
                                    const CallAnswer& call) {
    std::int32_t remaining = sampleFrames;
    std::int32_t offset = bufferOffset;
    // Whether this call has the host's time information, and the half-period of its answer
    // if that was usable: an answer that goes on from the last one is usable, and its
    // transport runs.
    bool answered = goesOn || call.answered != Answered::no;
    float halfPeriod = call.halfPeriod;
    bool lockPending = goesOn || (call.running && call.halfPeriod != 0.0f);
    // Where the answer went on from the last one within the room it left (room is left only
    // then, and no tick has come yet to take it), "Tempo Out" and "Transport Run" hold its
    // levels, and the terms, the line's divide, the pending half-period and the kept boundary,
    // which stands for the pulse in progress, are what the room was worked out from. While
    // every tick passes the kept boundary, that stays so, and the room at the end needs only
    // what the ticks moved checked.
    bool steady = goesOn;

    // Each tick in the call, at the end of a stretch of fills: the interval that scheduleNextTick
    // fixes is at least a sample, so a tick leaves samples of the call to fill.
    bool ticked = false;
    while (samplesToTick < remaining) {
        const std::int32_t chunk = samplesToTick;
        if (chunk > 0) {
            fillAll(offset, chunk);
        }
        remaining -= chunk;
        samplesToTick = 0;
        ticked = true;

        offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                           static_cast<std::uint32_t>(chunk));
        const std::int32_t done = sampleFrames - remaining;
        const std::uint32_t t = getSampleClock() + static_cast<std::uint32_t>(done);
        const std::int32_t divide = effectiveDivide();

        const bool keptHere = steady ? kept.divide == divide : keptFor(divide);
        steady = steady && keptHere;
        toggleEdge(t, divide, keptHere);
        if (lockPending) {
            lockPending = false;
            lockTo(positionAt(offset, call.beatPosition));
        }
        if constexpr (!goesOn) {
            if (done == 0 && call.answered != Answered::no) {
                // The answer at the call's first sample, whose levels were left to this tick.
                setAnswerLevels(t, call.running);
            } else if (!answered) {
                const TimeInfo* info = askTimeInfo();
                if (info != nullptr) {
                    answered = true;
                    halfPeriod =
                        takeTimeInfo(*info, t, offset, divide, endOf(bufferOffset, sampleFrames));
                }
            }
        }
        if constexpr (goesOn) {
            scheduleNextTick(terms.halfPeriod); // the answer's, and no tick changes the terms
        } else {
            scheduleNextTick(halfPeriod != 0.0f ? halfPeriod : halfPeriodWithoutAnswer());
        }
    }
    fillAll(offset, remaining);
    samplesToTick -= remaining;
    // A tick moves what the room was worked out from.
    if (ticked || steadyRoom < 0.0) {
        steadyRoom = steady ? roomFromTheLine() : roomOnTheLine();
    }
}

bool ClockModule::keptFor(std::int32_t divide) const {
    return kept.divide == divide && kept.pulseIndex == pulseIndex &&
           kept.pulseLow == (pulseOut.getValue() == 0.0f);
}

void ClockModule::toggleEdge(std::uint32_t t, std::int32_t divide, bool keptHere) {
    const bool pulseLow = pulseOut.getValue() == 0.0f;
    float barLevel = 0.0f;
    float pulseLevel = 0.0f;
    if (pulseLow) {
        pulseIndex = nextCount(pulseIndex, divide);
        if (pulseIndex == 0) {
            beatIndex = nextCount(beatIndex, beatsPerBar);
            if (beatIndex == 0) {
                barLevel = barHigh;
            }
        }
        pulseLevel = pulseHigh;
    }
    if (keptHere) {
        passKeptBoundary(2.0 * static_cast<double>(divide));
    }
    pulseOut.setInline(t, pulseLevel);
    barStartOut.setInline(t, barLevel);
}

float ClockModule::takeTimeInfo(const TimeInfo& info, std::uint32_t t, std::int32_t offset,
                                std::int32_t divide, double callEnd) {
    const bool running = transportRuns(info);
    refreshTerms(info.tempo, divide);
    const AnswerTerms& answer = terms;
    if (answer.valid) {
        lastAnswerRunning = running;
        if (running) {
            lockTo(positionAt(offset, info.beatPosition));
            keepLine(info.beatPosition, callEnd);
            lineDivide = terms.divide;
        }
    }

    setAnswerLevels(t, running);
    return answer.valid ? answer.halfPeriod : 0.0f;
}

// Sets the beat count to the host's whole beat and takes the phase error of this tick, in
// beats, out of the next interval through `carry`.
void ClockModule::lockTo(double position) {
    if (!wholeBeatFits(position)) {
        return;
    }
    const float halfPeriod = terms.halfPeriod;
    const std::int32_t divide = terms.divide;
    const auto whole = static_cast<std::int32_t>(position);
    beatIndex = whole;
    // Taken into the divide's range: after a lowered divide the count keeps its old value
    // until the next rising edge, and a phase beyond the beat would give an error of many
    // beats that one step of 1.0 cannot bring back.
    float pulsePhase = static_cast<float>(
        pulseIndex >= 0 && pulseIndex < divide ? pulseIndex : pulseIndex % divide);
    if (pulseOut.getValue() == 0.0f) {
        pulsePhase = toSingle(static_cast<double>(pulsePhase) + 0.5); // a falling edge
    }
    const float divideSingle = terms.divideSingle;
    float expected = toSingle(static_cast<double>(pulsePhase) -
                              (static_cast<double>(carry) * 0.5) / static_cast<double>(halfPeriod));
    expected = toSingle(static_cast<double>(expected) / static_cast<double>(divideSingle));
    const float fraction = toSingle(fractionAbove(position, whole));
    const float error = toSingle(static_cast<double>(fraction) - static_cast<double>(expected));

    // One step of 1.0 at most in each direction, not a reduction modulo 1.
    phaseError = error;
    if (error < -0.5f) {
        phaseError = toSingle(static_cast<double>(error) + 1.0);
    }
    if (phaseError > 0.5f) {
        phaseError = toSingle(static_cast<double>(phaseError) - 1.0);
    }
    const float correction =
        toSingle(static_cast<double>(divideSingle) * static_cast<double>(phaseError) *
                 static_cast<double>(halfPeriod) * 2.0);
    carry = toSingle(static_cast<double>(carry) - static_cast<double>(correction));
}

} // namespace tactorium
