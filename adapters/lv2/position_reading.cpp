#include "adapters/lv2/position_reading.h"

#include "adapters/lv2/rounding_tracker.h"

#include <cmath>

namespace tactorium::lv2 {

namespace {
// Bar lines of every meter lie on this grid of beats, so the offset of a meter's bar count,
// worked out from one rounded message, is taken to it and keeps none of that rounding.
constexpr double meterGrid = 64.0;
// An offset of the bar count beyond this many beats is no song's.
constexpr double largestOffset = 2147483648.0;
// A beat within this part of a step of the grid of 1/3840 (Ardour's 1/1920 of an eighth, or of
// a quarter given in eighths) is taken as rounded; an exact beat lies there once in about 125.
constexpr double roundingGrid = 3840.0;
constexpr double onRoundingGrid = 0.004;
// What a float keeps of a beat, relative to its size: an exact host's beat is that exact.
constexpr double floatPrecision = 0x1p-23;

// True when `steps` lies within `onRoundingGrid` of a whole number, without the library's round,
// a call for every message: every double from 2^52 on is whole, and below that adding and taking
// away 2^52 rounds the magnitude to a whole number (to the even one at a half, which lies a half
// from either). Not a number and infinity lie on no grid.
bool nearWhole(double steps) {
    const double magnitude = std::fabs(steps);
    if (!(magnitude < 0x1p52)) {
        return std::isfinite(magnitude);
    }
    const double whole = (magnitude + 0x1p52) - 0x1p52;
    return std::fabs(magnitude - whole) <= onRoundingGrid;
}

// Half the width of the interval around a message's beat in which the exact position lies: half
// a step where the beat lies on a host's rounding grid, else what a float keeps of it.
double roundingHalfWidth(const PositionFields& fields) {
    if (!fields.hasBarBeat || nearWhole(fields.barBeat * roundingGrid)) {
        return RoundingTracker::finestHalfStep;
    }
    return (std::fabs(fields.barBeat) + 1.0) * floatPrecision;
}

// A host value that can be used as a tempo, a bar length or a note value.
bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}
} // namespace

HostMessage PositionReading::read(const PositionFields& fields) const noexcept {
    HostMessage message;
    message.frameGiven = fields.hasFrame && std::isfinite(fields.frame);
    message.frame = fields.frame;
    message.beatsPerBar =
        fields.hasBeatsPerBar && positive(fields.beatsPerBar) ? fields.beatsPerBar : beatsPerBar;
    message.beatUnit = fields.hasBeatUnit && positive(fields.beatUnit) ? fields.beatUnit : beatUnit;
    message.meterChanged =
        heardAny && (message.beatsPerBar != beatsPerBar || message.beatUnit != beatUnit);
    message.tempo = fields.hasBeatsPerMinute && positive(fields.beatsPerMinute)
                        ? fields.beatsPerMinute
                        : hostTempo;
    message.tempoChanged = message.tempo != hostTempo;
    message.speed = fields.hasSpeed && std::isfinite(fields.speed) ? fields.speed : speed;
    message.halfWidth = roundingHalfWidth(fields);
    return message;
}

bool PositionReading::count(const PositionFields& fields, double beatsPerBar, double beatUnit,
                            BarCount& counted) noexcept {
    // The bar's beats in the meter's unit, their fraction either in that unit too or, as
    // Ardour gives it, in quarter notes.
    const double unitInQuarters = quarterUnit / beatUnit;
    const double wholeBeats = std::floor(fields.barBeat);
    const double bars = fields.bar * beatsPerBar;
    counted.inUnits = (bars + fields.barBeat) * unitInQuarters;
    counted.quarterFraction = (bars + wholeBeats) * unitInQuarters + (fields.barBeat - wholeBeats);
    return std::isfinite(counted.inUnits) && std::isfinite(counted.quarterFraction);
}

bool PositionReading::readsQuarters(const BarCount& counted, double carried) const noexcept {
    // Where the two readings differ, the one that goes on from the carried position is the
    // host's, and is kept for the messages that show no difference.
    const bool unitsFit = std::fabs(meterOffset + counted.inUnits - carried) <= continuityTolerance;
    const bool quartersFit =
        std::fabs(meterOffset + counted.quarterFraction - carried) <= continuityTolerance;
    return unitsFit != quartersFit ? quartersFit : fractionInQuarters;
}

double PositionReading::beatOf(const PositionFields& fields, const HostMessage& message,
                               bool frameHeld, double carried) noexcept {
    const double heardBeatsPerBar = message.beatsPerBar;
    const double heardBeatUnit = message.beatUnit;
    BarCount counted;
    if (!(fields.hasBar && fields.hasBarBeat) ||
        !count(fields, heardBeatsPerBar, heardBeatUnit, counted)) {
        return carried;
    }
    if (message.meterChanged) {
        MeterOffset* known = nullptr;
        for (std::size_t i = 0; i < meterCount; ++i) {
            if (meters[i].beatsPerBar == heardBeatsPerBar && meters[i].beatUnit == heardBeatUnit) {
                known = &meters[i];
            }
        }
        const double counts = fractionInQuarters ? counted.quarterFraction : counted.inUnits;
        const double offset = std::round((carried - counts) * meterGrid) / meterGrid;
        if (frameHeld && std::fabs(offset) < largestOffset) {
            // Rolled into a new meter, as the frames show: the song goes on where it was, and
            // the bars are counted from here.
            meterOffset = offset;
            if (known == nullptr) {
                known = &meters[meterCount < meterCapacity ? meterCount++ : meterCapacity - 1];
            }
            *known = {heardBeatsPerBar, heardBeatUnit, meterOffset};
        } else {
            meterOffset = known != nullptr ? known->offset : 0.0;
        }
    }
    fractionInQuarters = readsQuarters(counted, carried);
    return meterOffset + (fractionInQuarters ? counted.quarterFraction : counted.inUnits);
}

void PositionReading::take(const HostMessage& message) noexcept {
    hostTempo = message.tempo;
    speed = message.speed;
    beatsPerBar = message.beatsPerBar;
    beatUnit = message.beatUnit;
    heardAny = true;
}

bool PositionReading::keepsHeld(const PositionFields& fields, double tempo,
                                double heldSpeed) const noexcept {
    return fields.hasFrame && fields.hasBar && fields.hasBarBeat && hostTempo == tempo &&
           (!fields.hasBeatsPerMinute || fields.beatsPerMinute == hostTempo) &&
           speed == heldSpeed && (!fields.hasSpeed || fields.speed == speed) &&
           (!fields.hasBeatsPerBar || fields.beatsPerBar == beatsPerBar) &&
           (!fields.hasBeatUnit || fields.beatUnit == beatUnit) &&
           nearWhole(fields.barBeat * roundingGrid);
}

PositionReading::Placement PositionReading::placeSteady(const PositionFields& fields,
                                                        double carried) const noexcept {
    BarCount counted;
    if (!count(fields, beatsPerBar, beatUnit, counted)) {
        return {carried, fractionInQuarters};
    }
    const bool quarters = readsQuarters(counted, carried);
    return {meterOffset + (quarters ? counted.quarterFraction : counted.inUnits), quarters};
}

} // namespace tactorium::lv2
