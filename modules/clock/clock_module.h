// The tempo clock: a pulse train locked to the host's beat grid, a bar-start marker, a tempo
// level and a transport level, all sample-accurate.
//
// What the host sees of it beyond the base: it asks for GetTimeInfo from `generate`, at the
// first sample of every call and, while the host has not answered in that call, at each of
// the call's ticks, and announces its outputs' changes with SetOutputStatus. It declares no
// HostValue pin, so it never sends DeliverPinValue, and never QueryPinFlag, PinRequest4 or
// GetBufferClock. Request4 and Request5 answer 0 and a hook event does nothing: it keeps the
// base's operations for them.
//
// Its members are defined in two files: clock_module.cpp (construction and the descriptions of
// the module and its pins) and generate.cpp (the block routine and everything it calls).
#pragma once

#include "framework/module_base.h"
#include "framework/step_output.h"
#include "host/time_info.h"
#include "modules/clock/clock_pins.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tactorium {

class ClockModule : public ModuleBase {
  public:
    using enum ClockPinIndex;
    // The member that each output pin is, in the order of the members, in which the fill and
    // the quiet call's test take them. Defined after the class, which it needs whole.
    struct OutputMember {
        ClockPinIndex pin;
        StepOutput ClockModule::*member;
    };
    static const std::array<OutputMember, clockOutputCount> outputMembers;
    // Pulses per beat until the host delivers a choice, and in place of any value outside
    // 1 to 64: the default of the "Pulse Divide" choice list.
    static constexpr std::int16_t defaultPulseDivide = 4;
    static constexpr std::int32_t maxPulseDivide = 64;

    explicit ClockModule(HostCallback hostCallback);
    ~ClockModule() override = default;

    void open() override;
    TruthValue getModuleProperties(ModuleProperties* record) override;
    TruthValue getPinProperties(std::int32_t index, PinProperties* record) override;

    // The block routine: writes the outputs for one stretch and handles the ticks in it.
    virtual void generate(std::int32_t bufferOffset, std::int32_t sampleFrames);

  protected:
    // What `generate` leaves between calls; the tests read it.
    StepOutput tempoOut;
    StepOutput pulseOut;
    StepOutput barStartOut;
    StepOutput transportOut;
    float phaseError = 0.0f;
    float carry = 0.0f;
    std::int32_t samplesToTick = 0;
    std::int32_t pulseIndex = -1;
    std::int32_t beatIndex = -1;
    std::int32_t beatsPerBar = 4;
    std::int16_t pulseDivide = defaultPulseDivide;
    // The half-period of the last valid time information; 0.0 until there has been one.
    float keptHalfPeriod = 0.0f;
    // The half-period from which the pending interval was worked out.
    float pendingHalfPeriod = 0.0f;
    // How much of the pending interval only the 2-sample floor put there (0.0 where the
    // interval was not floored); a re-time scales the interval without it.
    double floorShift = 0.0;
    // The divide the pending interval was worked out for; a tempo change re-times only that.
    std::int32_t pendingDivide = 0;
    // Whether the last usable time information said that the transport runs; false until
    // there has been one.
    bool lastAnswerRunning = false;
    // Where the host's position stands at the next call's first sample if it flows on: the
    // last call's position plus its length at its tempo, while the transport runs.
    double lineNext = 0.0;
    std::int32_t lineDivide = 0; // the divide of that call; 0: there is no line

  private:
    // What an answer's tempo gives with the sample rate and the divide: worked out again only
    // when one of the three differs, bit for bit, from the last answer's.
    struct AnswerTerms {
        std::uint64_t tempoBits = 0;
        std::uint32_t rateBits = 0;
        std::int32_t divide = 0; // 0, which no divide in use is: nothing worked out yet
        double beatsPerSample = 0.0;
        float halfPeriod = 0.0f;
        float tempoLevel = 0.0f; // "Tempo Out" for this tempo
        // How far, in beats, a call's position may lie from the host's line and still be the
        // position flowing on: 8 samples and 1/960 of a beat, at most a quarter pulse.
        double lineTolerance = 0.0;
        // The grid of half-pulses that the grid check and the room work on: half-pulses per
        // beat, and per sample.
        double halfPulses = 0.0;
        float divideSingle = 0.0f; // the divide as the lock's float arithmetic takes it
        double halfPulsesPerSample = 0.0;
        bool valid = false; // usable for timing
        bool tempoLevelFinite = false;
    };

    enum class Answered : std::uint8_t { no, anew, onFromTheLast };
    // What the host's time information at the first sample of a call leaves for the rest of
    // the call: a usable answer while the transport runs locks the call's first tick.
    struct CallAnswer {
        // Whether a record came, in which case the call's ticks ask no more, and whether it
        // went on from the last one within the room that that one left.
        Answered answered = Answered::no;
        float halfPeriod = 0.0f;   // of a usable answer, else 0.0
        double beatPosition = 0.0; // the host's beat at buffer position 0, for that lock
        bool running = false;
    };

    // The host's time information at the call's first sample: re-syncs at a start or a jump,
    // follows the grid while the position flows on, re-times the pending tick for a new tempo,
    // keeps the host's line for the next call, and sets "Tempo Out" and "Transport Run" there.
    // An answer that goes on from the last one within the room that the last grid check left
    // keeps the line alone: the rest would change nothing.
    [[gnu::always_inline]] inline CallAnswer answerAtStart(std::int32_t bufferOffset,
                                                           std::int32_t sampleFrames);
    // The stretches of a call with a tick: fills, and the ticks between them. Flattened, and
    // kept out of generate, as the inlining of the operations marked so: bench/run counts each
    // of them paying in a quiet call or a tick.
    // `goesOn`: the answer went on from the last one.
    template <bool goesOn>
    [[gnu::flatten, gnu::noinline]] void
    generateStretches(std::int32_t bufferOffset, std::int32_t sampleFrames, const CallAnswer& call);
    [[gnu::always_inline]] inline void refreshTerms(double bpm, std::int32_t divide);
    // The host's time information, or null where it has none to give.
    [[gnu::always_inline]] inline const TimeInfo* askTimeInfo();
    // The host's beat at buffer position `offset`, from its beat at position 0 and the current
    // answer's terms.
    [[gnu::always_inline]] inline double positionAt(std::int32_t offset, double beatPosition) const;
    void workOutTerms(double bpm, float rate, std::int32_t divide);
    std::int32_t effectiveDivide() const;
    [[gnu::always_inline]] inline float halfPeriodWithoutAnswer();
    // Inline in the call, which fills once for each stretch of a block that events split.
    [[gnu::always_inline]] inline void fillAll(std::int32_t offset, std::int32_t count);
    // Whether any output has samples of its run left to write.
    [[gnu::always_inline]] inline bool outputsToWrite() const;
    // The fill and the quiet call's test of what the outputs have left, over outputMembers.
    // Folds, not loops: with each output's member known as the code is compiled, an output
    // costs what writing its name out costs, instruction for instruction.
    template <std::size_t... output>
    [[gnu::always_inline]] void fillEach(std::index_sequence<output...>, std::int32_t offset,
                                         std::int32_t count) {
        ((this->*outputMembers[output].member).fill(offset, count), ...);
    }
    template <std::size_t... output>
    [[gnu::always_inline]] std::int32_t remainingOfEach(std::index_sequence<output...>) const {
        return ((this->*outputMembers[output].member).getRemaining() | ...);
    }
    void scheduleNextTick(float halfPeriod);
    // Whether the kept boundary is the one that the pending tick at `divide` is meant for.
    bool keptFor(std::int32_t divide) const;
    // The tick's pulse edge: the pulse and beat counts, "Pulse Out" and "Bar Start"; where the
    // kept boundary is the tick's (`keptHere`), it moves on to the pulse the tick leaves.
    void toggleEdge(std::uint32_t t, std::int32_t divide, bool keptHere);
    // The host's answer at the tick at sample t and buffer position offset: the lock while the
    // transport runs, "Tempo Out" and "Transport Run". The half-period it gives, or 0.0 where
    // the answer is not usable for timing.
    [[gnu::always_inline]] inline float takeTimeInfo(const TimeInfo& info, std::uint32_t t,
                                                     std::int32_t offset, std::int32_t divide,
                                                     double callEnd);
    // With the terms of the answer at this tick; a position whose whole beat an int32 does not
    // hold leaves the clock as it is.
    void lockTo(double position);
    // Whether the host, standing at `position`, goes on from the last call's line.
    [[gnu::always_inline]] inline bool onTheLine(double position) const;
    // Keeps the line's position for the next call, from a running answer's position at buffer
    // position 0 and the buffer position at which this call ends. A line that starts here, not
    // on the last one, takes the divide of the terms as well.
    void keepLine(double beatPosition, double callEnd);
    // While the position flows on, the host standing at `position`: where the pending tick lies
    // within a quarter pulse of the boundary of the host's grid that it is meant for, the beat
    // count is taken from that boundary, so that the bar is marked where the host has it, and
    // where it lies more than a sample from it (a tempo the host ramps, a wobble, a small move),
    // the tick is put on the boundary: the pulse goes on, and its next edge is the host's.
    // The room it leaves, in beats: how far the next call's position may lie from the line
    // kept now with its own grid check changing nothing, the roundings aside; -1.0 where it
    // moved the tick or leaves none, or where a tick in the call's `sampleFrames` will.
    [[gnu::always_inline]] inline double followGrid(double position, std::int32_t sampleFrames);
    // At the end of a call with ticks: the room that followGrid would leave a next call that
    // stands on the line, where it would change nothing there (the tick in waiting on its kept
    // boundary and the beat count that boundary's, the line and the terms the last answer's);
    // -1.0 where it would.
    [[gnu::always_inline]] inline double roomOnTheLine() const;
    // The same where the terms, the line's divide, the pending half-period and the kept
    // boundary's pulse are known to be those it checks: what the ticks since moved.
    [[gnu::always_inline]] inline double roomFromTheLine() const;
    // The kept boundary `pulses` grids of `halfPulses` from its residue, and its band.
    void keepBand(double pulses, double halfPulses);
    // At a tick on the kept boundary: the next one, kept for the pulse level and counts that
    // the tick leaves, so that the next call finds it in its band.
    void passKeptBoundary(double halfPulses);
    // Puts the clock on the host's grid at the call's first sample t0, the host standing at
    // `position`. Where the pending tick is the grid's next edge, of its kind and within the
    // line's tolerance, the pulse in progress is kept: only the counts and the exact time of
    // that edge are taken from the grid. Otherwise both pulse outputs go low and the next
    // tick is the rising edge at the first pulse boundary from there (no earlier than t0 + 1
    // where the pulse was high), with the pulse and beat counts of that boundary. False, and
    // nothing changed, where that edge lies too far for a sample count.
    bool resync(std::uint32_t t0, double position);
    // "Tempo Out" from the current answer's terms and "Transport Run" from its flag.
    void setAnswerLevels(std::uint32_t t, bool running);
    // Scales the pending interval to a new half-period: while the transport is stopped, and
    // while it runs as long as the divide is the one the interval was worked out for. The
    // interval is scaled as it would be without the floor, and never comes sooner than the
    // floor allows; one whose result no count holds is worked out afresh from the new
    // half-period.
    [[gnu::always_inline]] inline void retime(float halfPeriod);

    // The boundary that followGrid found last, kept with what gave it: the residue of the
    // pulse and divide it was found for, and the band of the host's position within which
    // the division and ceil that find the boundary give it again. A steady host stays in one
    // band from call to call and finds the boundary again without working it out.
    struct KeptBoundary {
        std::int32_t pulseIndex = 0;
        std::int32_t divide = 0; // 0, which no divide in use is: nothing kept yet
        bool pulseLow = false;
        double residue = 0.0;
        double pulses = 0.0; // the boundary's grid: residue + pulses grids of half-pulses
        double above = 0.0;  // the band: above < d <= atMost, d the position on the
        double atMost = 0.0; // half-pulse grid less a half and the residue
        double boundary = 0.0;
        std::int32_t beat = 0; // the beat count that the boundary gives
    };

    AnswerTerms terms;
    KeptBoundary kept;
    // How far, in beats, the next call's position may lie from the line and the call still
    // go on from this one with nothing to re-time, follow or set: the room that the grid check
    // left, less what each call since took of it. Negative where there is none: after a tick,
    // new terms, a call off that path or with no line.
    double steadyRoom = -1.0;
};

inline constexpr std::array<ClockModule::OutputMember, clockOutputCount>
    ClockModule::outputMembers = {{{TempoOutPin, &ClockModule::tempoOut},
                                   {PulseOutPin, &ClockModule::pulseOut},
                                   {BarStartPin, &ClockModule::barStartOut},
                                   {TransportRunPin, &ClockModule::transportOut}}};

// Every output pin once, and nothing else.
constexpr bool outputMembersMatchThePins() {
    for (std::int32_t pin = 0; pin < clockPinCount; ++pin) {
        std::size_t members = 0;
        for (const ClockModule::OutputMember& output : ClockModule::outputMembers) {
            members += output.pin == pin ? 1 : 0;
        }
        if (members != (clockPins[pin].direction == PinDirectionOutput ? 1u : 0u)) {
            return false;
        }
    }
    return true;
}
static_assert(outputMembersMatchThePins(), "ClockModule::outputMembers has each output pin once");

} // namespace tactorium
