// The host's transport as a plug-in hears it: time:Position messages, some only when something
// changes and some every cycle, rounded. The position is carried forward between messages by
// the host kit's Timeline, at the tempo times the host's speed.
//
// A message is read into the clock's terms (the quarter-note beat, the tempo, the speed, the
// frame) by PositionReading, which knows how each host tells them. Where the host gives its
// frame (time:frame), a message is measured against the carried position at that frame: a
// locate of the frame moves the carried position by the frames at the tempo, exactly, and only
// what the host's beat says beyond that is weighed.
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
// `hear` composes the three stages: the message read (PositionReading), what the rounding bounds
// the position to (RoundingTracker) and the ramp's filter (RampFilter). A steady host's message
// while rolling, which changes nothing but the rounding's evidence, goes a short way through
// them that ends as the full one would; every other message takes the full one.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include "adapters/lv2/position_reading.h"
#include "adapters/lv2/ramp_filter.h"
#include "adapters/lv2/rounding_tracker.h"
#include "host_kit/timeline.h"

#include "host/time_info.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

class TransportFollower {
  public:
    // A position within this of the carried one is the same place heard through the host's
    // rounding; a relocation shorter than it is not heard.
    static constexpr double continuityTolerance = PositionReading::continuityTolerance;
    // Until a message says otherwise; also what a host that never sends a position gets.
    static constexpr double defaultTempo = PositionReading::defaultTempo;
    static constexpr double defaultBeatsPerBar = PositionReading::defaultBeatsPerBar;
    static constexpr double quarterUnit = PositionReading::quarterUnit;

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
              bool atCycleStart = true) noexcept {
        return !heardSteadily(sample, fields) && hearAny(sample, fields, atCycleStart);
    }
    // The message of a steady host while rolling, heard as `hear` would hear it: true when it
    // is one, and then no change. False, with nothing changed, for any other message, which
    // `hear` then takes the full way.
    bool heardSteadily(std::uint64_t sample, const PositionFields& fields) noexcept;

    // The answer for a call at position `offset` of buffers whose index 0 lies at
    // `bufferStart`, which may be earlier than the last change. The module carries the position
    // from index 0 to the offset at the tempo it is told, so index 0 is taken back from the
    // call's first sample at the tempo alone, whatever the host's speed: the module is then at
    // the host's position where the call starts.
    TimeInfo answerAt(std::uint64_t bufferStart, std::int32_t offset) const noexcept {
        TimeInfo answer{};
        answerInto(answer, bufferStart, offset);
        return answer;
    }
    // The same answer written into `answer`'s beat position, tempo and flags, the only fields
    // the module reads; the rest is left as it is, for a host that answers from one record.
    // Inline, as every call of the module and every message asks it.
    void answerInto(TimeInfo& answer, std::uint64_t bufferStart,
                    std::int32_t offset) const noexcept {
        answer.tempo = tempo;
        if (speed < 0.0) {
            // Backwards the transport stands for the module, where the host is at the call.
            answer.flags = 0;
            answer.beatPosition =
                timeline.hostBeatAt(bufferStart + static_cast<std::uint64_t>(offset));
        } else if (timeline.getRunning()) {
            // The timeline took index 0 back at its own rate; the module goes forward at the
            // tempo.
            answer.flags = TIME_INFO_TRANSPORT_RUNNING;
            // The gain worked out first: the timeline's call then has less to keep.
            const double gained = static_cast<double>(offset) * offsetRate;
            answer.beatPosition = timeline.beatAt(bufferStart) + gained;
        } else {
            answer.flags = 0;
            answer.beatPosition = timeline.hostBeatAt(bufferStart);
        }
    }

    // The carried position at `sample`, in beats, and the tempo the module is told.
    double beatAt(std::uint64_t sample) const noexcept { return timeline.hostBeatAt(sample); }
    double getTempo() const noexcept { return tempo; }

  private:
    static constexpr double secondsPerMinute = 60.0;

    double beatsPerFrame() const noexcept { return perFrame; }
    // The tempo the module is told, and its beats a frame with it: the division done once.
    void setTempo(double beatsPerMinute) noexcept {
        tempo = beatsPerMinute;
        perFrame = tempo / (timeline.getSampleRate() * secondsPerMinute);
    }
    // The timeline's tempo set, after the module's (setTempo): offsetRate worked out anew.
    void setTimelineTempo(std::uint64_t sample, double beatsPerMinute) noexcept {
        timeline.setTempo(sample, beatsPerMinute);
        offsetRate = timeline.beatsPerSample() - beatsPerFrame();
    }
    double hostFrameAt(std::uint64_t sample) const noexcept;
    // True when a message `difference` beats from the carried position, within `halfWidth` of
    // the exact one, lies further from what the messages since the last change bound the
    // position to than a sample more than rounding can put it, with enough positions heard on
    // the line to tell.
    bool departs(double difference, double halfWidth) const noexcept;
    // Any message, as `hear` takes it.
    bool hearAny(std::uint64_t sample, const PositionFields& fields, bool atCycleStart) noexcept;

    // Runs at the tempo times the speed while the speed is not 0, and holds the position while
    // it is 0. Its sample rate is the follower's.
    hostkit::Timeline timeline;
    PositionReading reading;
    bool heardAny = false;
    double tempo = defaultTempo; // as the module is told
    double perFrame = 0.0;
    // What a running answer's position gains a sample of offset: the timeline's beats a sample
    // less the module's, as both last changed.
    double offsetRate = 0.0;
    double speed = 0.0;
    // The host's frame at a sample, carried at the speed between messages.
    double hostFrame = 0.0;
    std::uint64_t hostFrameSample = 0;
    // Where the messages since the last change put the exact position.
    RoundingTracker rounding;
    double lastReported = 0.0; // the last message's beat, as read
    // Positions heard while rolling since the last change, and the ramp found in them.
    RampFilter ramp;
    bool followingRate = false;
};

} // namespace tactorium::lv2
