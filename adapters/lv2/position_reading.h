// What a host's time:Position says, in the clock's terms: the quarter-note beat, the tempo, the
// speed and the frame. This is where the hosts' ways of telling them are known (see
// docs/hosts.md): a field a message lacks, or gives as a number no tempo, meter or speed can be,
// keeps what was heard before; a bar's beats are counted in the meter's unit (time:beatUnit,
// eighths in 7/8) and taken into quarters, so that a change of meter changes neither the pulse
// rate nor the grid, and Ardour 7's fraction of a beat in quarters (in 7/8 barBeat runs to 6.5)
// is told from a host that keeps to the unit by which of the two goes on from the carried
// position; a beat on a host's rounding grid stands for an interval of the grid's half step,
// one off it is a host's exact position.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include <cmath>
#include <cstddef>

namespace tactorium::lv2 {

// The fields of one time:Position object; a field the message lacks stays unset.
struct PositionFields {
    bool hasBar = false;
    bool hasBarBeat = false;
    bool hasBeatUnit = false;
    bool hasBeatsPerBar = false;
    bool hasBeatsPerMinute = false;
    bool hasSpeed = false;
    bool hasFrame = false;
    double bar = 0.0;            // whole bars since the start of the song
    double barBeat = 0.0;        // beats of the meter's unit into the bar, fraction included
    double beatUnit = 0.0;       // the meter's unit: 4 a quarter note, 8 an eighth
    double beatsPerBar = 0.0;    // the bar's length in beats of the meter's unit
    double beatsPerMinute = 0.0; // tempo, in quarter notes
    double speed = 0.0;          // transport speed as a ratio to real time; 0 is stopped
    double frame = 0.0;          // the host's transport position in samples
};

// One message as read, before its beat is placed.
struct HostMessage {
    bool frameGiven = false; // `frame` is the host's; else the frame is as carried
    double frame = 0.0;
    double tempo = 0.0; // in quarter notes a minute
    bool tempoChanged = false;
    double speed = 0.0;
    double beatsPerBar = 0.0; // the meter heard, in its unit
    double beatUnit = 0.0;
    bool meterChanged = false; // a meter other than the last one heard
    // Half the width of the interval around the message's beat in which the exact position
    // lies: half a step of the finest rounding grid, or what a float keeps of the beat.
    double halfWidth = 0.0;
};

class PositionReading {
  public:
    // Two steps of 1/1920 beat, the finest grid a host here rounds to: about 25 samples at
    // 120 bpm and 48 kHz, half a millisecond. A position within it of the carried one is the
    // same place heard through the host's rounding.
    static constexpr double continuityTolerance = 2.0 / 1920.0;
    // Until a message says otherwise.
    static constexpr double defaultTempo = 120.0;
    static constexpr double defaultBeatsPerBar = 4.0;
    static constexpr double quarterUnit = 4.0;

    // The message's fields, with what was heard before where it gives none that can be used.
    HostMessage read(const PositionFields& fields) const noexcept;
    // The message's bar and beat in the clock's beats, or `carried` where it gives none. A new
    // meter heard where the host's frame shows no relocation (`frameHeld`) goes on from
    // `carried`.
    double beatOf(const PositionFields& fields, const HostMessage& message, bool frameHeld,
                  double carried) noexcept;
    // The message is heard: its tempo, speed and meter are what a later message lacking them
    // keeps.
    void take(const HostMessage& message) noexcept;

    // True when a bar's `beat` lies on the grid of 1/`roundingGrid` (Ardour's 1/1920 of an eighth,
    // or of a quarter given in eighths), within `onGrid` of a step, where an exact beat lies once
    // in about 125: a host's rounded beat. Without the library's round, a call for every message:
    // every double from 2^52 on is whole, and below that adding and taking away 2^52 rounds the
    // magnitude to a whole number (to the even one at a half, which lies a half from either).
    // Not a number and infinity lie on no grid.
    static bool onRoundingGrid(double beat) noexcept {
        const double magnitude = std::fabs(beat * roundingGrid);
        if (!(magnitude < 0x1p52)) {
            return std::isfinite(magnitude);
        }
        const double whole = (magnitude + 0x1p52) - 0x1p52;
        return std::fabs(magnitude - whole) <= onGrid;
    }

    // Inline from here on, as they read every message of a steady host.
    // A steady host's message: it gives its frame, bar and beat, the beat on a host's rounding
    // grid, and keeps the tempo, speed and meter heard, which are `tempo` and `heldSpeed` (giving
    // them again or not at all). `read` would give the frame given, what is held and the finest
    // half step, and `take` would keep nothing new.
    bool keepsHeld(const PositionFields& fields, double tempo, double heldSpeed) const noexcept {
        return fields.hasFrame && fields.hasBar && fields.hasBarBeat && hostTempo == tempo &&
               (!fields.hasBeatsPerMinute || fields.beatsPerMinute == hostTempo) &&
               speed == heldSpeed && (!fields.hasSpeed || fields.speed == speed) &&
               (!fields.hasBeatsPerBar || fields.beatsPerBar == beatsPerBar) &&
               (!fields.hasBeatUnit || fields.beatUnit == beatUnit) &&
               onRoundingGrid(fields.barBeat);
    }
    // Where beatOf places such a message, and the reading of a bar's beats it would keep, with
    // nothing kept yet: a message may still be found unsteady after it is placed.
    struct Placement {
        double beat;
        bool fractionInQuarters;
    };
    Placement placeSteady(const PositionFields& fields, double carried) const noexcept {
        BarCount counted;
        if (!count(fields, beatsPerBar, beatUnit, counted)) {
            return {carried, fractionInQuarters};
        }
        const bool quarters = readsQuarters(counted, carried);
        return {meterOffset + (quarters ? counted.quarterFraction : counted.inUnits), quarters};
    }
    void keep(const Placement& placement) noexcept {
        fractionInQuarters = placement.fractionInQuarters;
    }

  private:
    // Where the host's bar count lies in the clock's beats for each meter heard, so that a
    // relocation into a meter heard before is placed again.
    struct MeterOffset {
        double beatsPerBar;
        double beatUnit;
        double offset;
    };
    static constexpr std::size_t meterCapacity = 8;
    static constexpr double roundingGrid = 3840.0;
    static constexpr double onGrid = 0.004;
    // A bar and beat counted in the meter's unit, and with the fraction of a beat in quarters.
    struct BarCount {
        double inUnits;
        double quarterFraction;
    };
    // False when either count is not a number.
    static bool count(const PositionFields& fields, double beatsPerBar, double beatUnit,
                      BarCount& counted) noexcept {
        // The bar's beats in the meter's unit, their fraction either in that unit too or, as
        // Ardour gives it, in quarter notes.
        const double unitInQuarters = quarterUnit / beatUnit;
        const double wholeBeats = std::floor(fields.barBeat);
        const double bars = fields.bar * beatsPerBar;
        counted.inUnits = (bars + fields.barBeat) * unitInQuarters;
        counted.quarterFraction =
            (bars + wholeBeats) * unitInQuarters + (fields.barBeat - wholeBeats);
        return std::isfinite(counted.inUnits) && std::isfinite(counted.quarterFraction);
    }
    // Which reading of a bar's beats is the host's after `counted`, heard at `carried`: where
    // the two readings differ, the one that goes on from the carried position, which is kept for
    // the messages that show no difference.
    bool readsQuarters(const BarCount& counted, double carried) const noexcept {
        const bool unitsFit =
            std::fabs(meterOffset + counted.inUnits - carried) <= continuityTolerance;
        const bool quartersFit =
            std::fabs(meterOffset + counted.quarterFraction - carried) <= continuityTolerance;
        return unitsFit != quartersFit ? quartersFit : fractionInQuarters;
    }

    bool heardAny = false;
    double hostTempo = defaultTempo; // as the host says it
    double speed = 0.0;
    double beatsPerBar = defaultBeatsPerBar;
    double beatUnit = quarterUnit;
    double meterOffset = 0.0;
    bool fractionInQuarters = false; // the host's reading of a bar's beats, as last told apart
    MeterOffset meters[meterCapacity] = {};
    std::size_t meterCount = 0;
};

} // namespace tactorium::lv2
