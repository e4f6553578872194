// The host's transport as a plug-in hears it: time:Position messages, some only when something
// changes and some every cycle, rounded. The position is carried forward between messages by
// the host kit's Timeline, at the tempo times the host's speed; a message that agrees with the
// carried position within `continuityTolerance` beats changes nothing, so a host's rounding
// does not move the beat grid.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include "tools/host_kit/timeline.h"

#include "host/time_info.h"

#include <cstdint>

namespace tactorium::lv2 {

// The fields of one time:Position object; a field the message lacks stays unset.
struct PositionFields {
    bool hasBar = false;
    bool hasBarBeat = false;
    bool hasBeatsPerBar = false;
    bool hasBeatsPerMinute = false;
    bool hasSpeed = false;
    bool hasFrame = false;
    double bar = 0.0;            // whole bars since the start of the song
    double barBeat = 0.0;        // beats into the bar, fraction included
    double beatsPerBar = 0.0;    // the bar's length in beats
    double beatsPerMinute = 0.0; // tempo
    double speed = 0.0;          // transport speed as a ratio to real time; 0 is stopped
    double frame = 0.0;          // the host's transport position in samples
};

class TransportFollower {
  public:
    // Two steps of 1/1920 beat, the finest grid a host here rounds to: about 25 samples at
    // 120 bpm and 48 kHz, half a millisecond. A position within it of the carried one is the
    // same place heard through the host's rounding; a relocation shorter than it is not heard.
    static constexpr double continuityTolerance = 2.0 / 1920.0;
    // Until a message says otherwise.
    static constexpr double defaultTempo = 120.0;
    static constexpr double defaultBeatsPerBar = 4.0;

    explicit TransportFollower(double sampleRate) noexcept;

    // Starts again at sample 0 with nothing heard.
    void reset() noexcept;

    // Takes the message heard at `sample` (samples since activation). True when it changes the
    // transport (a relocation, a new tempo, a start or a stop): the module must then be called
    // afresh from that sample. A new speed that neither starts nor stops the transport only
    // changes the rate at which the position is carried.
    bool hear(std::uint64_t sample, const PositionFields& fields) noexcept;

    // Whether any message carried time information yet; before that the module gets none.
    bool heardAny() const noexcept { return heardAny_; }

    // The answer for a call at position `offset` of buffers whose index 0 lies at
    // `bufferStart`, which may be earlier than the last change. The module carries the position
    // from index 0 to the offset at the tempo it is told, so index 0 is taken back from the
    // call's first sample at the tempo alone, whatever the host's speed: the module is then at
    // the host's position where the call starts.
    TimeInfo answerAt(std::uint64_t bufferStart, std::int32_t offset) const noexcept;

    // The carried position at `sample`, in beats.
    double beatAt(std::uint64_t sample) const noexcept { return timeline_.hostBeatAt(sample); }

  private:
    // At the host's tempo, the speed left out.
    double beatsPerSample() const noexcept;
    double reportedBeat(std::uint64_t sample, const PositionFields& fields) const noexcept;

    double sampleRate_;
    // Runs at the tempo times the speed while the speed is not 0, and holds the position while
    // it is 0.
    hostkit::Timeline timeline_;
    bool heardAny_ = false;
    double tempo_ = defaultTempo;
    double beatsPerBar_ = defaultBeatsPerBar;
    double speed_ = 0.0;
    // The last frame heard and the sample it was heard at, for messages that give a frame and
    // no bar or beat.
    bool frameKnown_ = false;
    std::uint64_t frameSample_ = 0;
    double frame_ = 0.0;
};

} // namespace tactorium::lv2
