// The host's transport as a plug-in hears it: time:Position messages, some only when something
// changes and some every cycle, rounded. The position is carried forward between messages by
// the host kit's Timeline, at the tempo times the host's speed.
//
// The clock's beat is the note that the host's tempo counts, a quarter note: a host counts its
// bars and their beats in the meter's unit (time:beatUnit, eighths in 7/8), and those beats
// are taken into quarters, so that a change of meter changes neither the pulse rate nor the
// grid. Ardour 7 gives the whole beats of a bar in the meter's unit and their fraction in
// quarters (in 7/8 the fraction runs to 0.5); where the two readings differ, the one that goes
// on from the carried position is taken. Where the host gives its frame (time:frame), a message is
// measured against the carried position at that frame: a locate of the frame moves the carried
// position by the frames at the tempo, exactly, and only what the host's beat says beyond that is
// weighed.
//
// A message that agrees with the carried position within `continuityTolerance` beats is the
// same place heard through the host's rounding. Such messages are evidence all the same: a beat
// on a host's rounding grid bounds the exact position to half a step either side, and those
// intervals, carried along the carried line to one frame, all hold it, so that their
// intersection does; from the first message on the carried position lies in it (where it lies
// already it stays while more than a sample is open, since the frames may have carried it
// exactly; else it goes to the middle), and rounding is never read as a tempo. A beat off that grid
// is a host's exact position, and is taken as it is. When a message's interval lies further than a
// sample from the intersection, the positions have left the carried line (a host in a tempo ramp
// that goes on sending the ramp's first tempo): the frame where they left it is found among the
// recent messages, and from there a filter of position, rate and curvature, fed every message with
// the rounding's known spread, gives the position, by at most a sample a message, and the rate,
// told as the tempo.
//
// A new tempo while rolling took effect somewhere between the last message's frame and this
// one's, as a host that does not split its cycle there tells it: the position lies between the
// carried one and where the new tempo would have taken it over those frames, and within the
// message's rounding; from there it moves by at most half a sample a message, as the clock takes
// each move up in the pulse in progress. JACK's first cycle after a relocation gives the new frame
// with the old place's beat and tempo: it is read from the frame, and the next message confirms or
// moves it. Playing backwards is standing still for the module: the position is carried back, and
// the module is told the transport stands.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include "host_kit/timeline.h"

#include "host/time_info.h"

#include <cstddef>
#include <cstdint>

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

class TransportFollower {
  public:
    // Two steps of 1/1920 beat, the finest grid a host here rounds to: about 25 samples at
    // 120 bpm and 48 kHz, half a millisecond. A position within it of the carried one is the
    // same place heard through the host's rounding; a relocation shorter than it is not heard.
    static constexpr double continuityTolerance = 2.0 / 1920.0;
    // Until a message says otherwise; also what a host that never sends a position gets.
    static constexpr double defaultTempo = 120.0;
    static constexpr double defaultBeatsPerBar = 4.0;
    static constexpr double quarterUnit = 4.0;

    explicit TransportFollower(double sampleRate) noexcept;

    // Starts again at sample 0, stopped at beat 0 at the default tempo, nothing heard.
    void reset() noexcept;

    // Takes the message heard at `sample` (samples since activation). True when it changes the
    // transport (a relocation, a new tempo, a start or a stop, playing backwards counted as
    // standing, or a move of more than a sample to an exact host's position): the module must
    // then be called afresh from that sample. A new speed that neither starts nor stops the
    // transport only changes the rate at which the position is carried, and a move within the
    // host's rounding is no change. `atCycleStart`: the message came at the first frame of the
    // host's cycle, where a host that gives one position a cycle puts it; a message inside a
    // cycle was placed by the host at the moment it tells of, so a new tempo in it took effect
    // there and not somewhere in the frames before.
    bool hear(std::uint64_t sample, const PositionFields& fields,
              bool atCycleStart = true) noexcept;

    // The answer for a call at position `offset` of buffers whose index 0 lies at
    // `bufferStart`, which may be earlier than the last change. The module carries the position
    // from index 0 to the offset at the tempo it is told, so index 0 is taken back from the
    // call's first sample at the tempo alone, whatever the host's speed: the module is then at
    // the host's position where the call starts.
    TimeInfo answerAt(std::uint64_t bufferStart, std::int32_t offset) const noexcept;

    // The carried position at `sample`, in beats, and the tempo the module is told.
    double beatAt(std::uint64_t sample) const noexcept { return timeline.hostBeatAt(sample); }
    double getTempo() const noexcept { return tempo; }

  private:
    // A host position in beats at a host frame, kept for the rate the positions show.
    struct Heard {
        double frame;
        double beat;
    };
    static constexpr std::size_t heardCapacity = 128;
    // The positions of a ramp as the filter has them at a host frame: beats, beats a second and
    // beats a second squared, and the covariance of those three.
    struct Ramp {
        double frame = 0.0;
        double state[3] = {};
        double covariance[3][3] = {};
    };
    // Where the host's bar count lies in the clock's beats for each meter heard, so that a
    // relocation into a meter heard before is placed again.
    struct MeterOffset {
        double beatsPerBar;
        double beatUnit;
        double offset;
    };
    static constexpr std::size_t meterCapacity = 8;

    double beatsPerFrame() const noexcept;
    double hostFrameAt(std::uint64_t sample) const noexcept;
    // The message's bar and beat in the clock's beats, or `carried` where it gives none. A new
    // meter heard where the host's frame shows no relocation (`frameHeld`) goes on from
    // `carried`.
    double reportedBeat(const PositionFields& fields, double heardBeatsPerBar, double heardBeatUnit,
                        bool meterChanged, bool frameHeld, double carried) noexcept;
    // True when a message `difference` beats from the carried position, within `halfWidth` of
    // the exact one, lies further from what the messages since the last change bound the
    // position to than a sample more than rounding can put it.
    bool departs(double difference, double halfWidth) const noexcept;
    // Finds where the positions heard left the carried line, which lies at `measured` at host
    // `frame`, and brings the filter from there to the newest of them; false while too few
    // are heard.
    bool startRamp(double frame, double measured) noexcept;
    // The `i`th of the positions heard, oldest first.
    const Heard& heardAt(std::size_t i) const noexcept;
    // The filter carried to a later host frame, and told the host's beat there.
    void advanceRamp(double frame) noexcept;
    void measureRamp(double beat) noexcept;
    void forgetRate() noexcept;
    void forgetRounding() noexcept;
    void bound(double least, double greatest) noexcept;
    // Takes in that the exact position lies within `halfWidth` of `difference` beats from the
    // carried one, and gives the move of the carried position into what is known.
    double narrow(double difference, double halfWidth) noexcept;
    double moveWithin() noexcept;
    // The carried position moved by `step` beats, and what is known of it with it.
    double moveBy(double step) noexcept;

    // Runs at the tempo times the speed while the speed is not 0, and holds the position while
    // it is 0. Its sample rate is the follower's.
    hostkit::Timeline timeline;
    bool heardAny = false;
    double hostTempo = defaultTempo; // as the host says it
    double tempo = defaultTempo;     // as the module is told
    double speed = 0.0;
    double beatsPerBar = defaultBeatsPerBar;
    double beatUnit = quarterUnit;
    double meterOffset = 0.0;
    bool fractionInQuarters = false; // the host's reading of a bar's beats, as last told apart
    MeterOffset meters[meterCapacity] = {};
    std::size_t meterCount = 0;
    // The host's frame at a sample, carried at the speed between messages.
    double hostFrame = 0.0;
    std::uint64_t hostFrameSample = 0;
    // Where the messages since the last change put the exact position, as the least and
    // greatest difference from the carried one: every message's interval, carried to a common
    // frame along the carried line, holds it, and so does their intersection.
    bool bounded = false;
    double low = 0.0;
    double high = 0.0;
    bool easing = false;       // moved by at most `easingSamples` a message, after a tempo step
    double lastReported = 0.0; // the last message's beat, as read

    // Positions heard while rolling since the last change, oldest first from `first`.
    Heard heard[heardCapacity] = {};
    std::size_t heardCount = 0;
    std::size_t heardFirst = 0;
    bool followingRate = false;
    Ramp ramp;
};

} // namespace tactorium::lv2
