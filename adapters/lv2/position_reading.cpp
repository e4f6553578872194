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
// What a float keeps of a beat, relative to its size: an exact host's beat is that exact.
constexpr double floatPrecision = 0x1p-23;

// Half the width of the interval around a message's beat in which the exact position lies: half
// a step where the beat lies on a host's rounding grid, else what a float keeps of it.
double roundingHalfWidth(const PositionFields& fields) {
    if (!fields.hasBarBeat || PositionReading::onRoundingGrid(fields.barBeat)) {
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

} // namespace tactorium::lv2
