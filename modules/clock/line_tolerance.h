// How far a running host's position may leave its own line and still be flowing on, for the
// clock: the line is the last call's position plus that call's length at its tempo. A call
// within the tolerance of it is taken up by the lock; one further off is a jump, re-synced at
// its first sample. A host of the clock that reports the clock's re-syncs (the LV2 MIDI clock's
// transport messages) reads the same figure, so the two never disagree.
#pragma once

#include <cstdint>

namespace tactorium {

// A few samples of a clock that jitters or an offset a sample off, and one step of the tick
// grid to which hosts round their positions (1/960 of a beat, or finer).
inline constexpr double wobbleSamples = 8.0;
inline constexpr double tickRounding = 1.0 / 960.0;

// In beats, at `beatsPerSample` and `divide` pulses a beat: the wobble and one tick step, but
// never more than a quarter pulse, so that a jump by half a pulse is always heard.
inline double lineTolerance(double beatsPerSample, std::int32_t divide) {
    const double wobble = wobbleSamples * beatsPerSample + tickRounding;
    const double quarterPulse = 0.25 / static_cast<double>(divide);
    return wobble < quarterPulse ? wobble : quarterPulse;
}

} // namespace tactorium
