// The host's transport as a plug-in hears it: time:Position messages, some only when something
// changes and some every cycle, rounded. Between messages the position is carried forward at
// the tempo; a message that agrees with the carried position within `continuityTolerance`
// beats changes nothing, so a host's rounding does not move the beat grid.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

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

// What the module is told for a call whose buffers start (index 0) at a given sample.
struct TransportAnswer {
    double beatPosition = 0.0; // beats at index 0 of the buffers
    double tempo = 0.0;        // beats per minute
    bool running = false;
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

    explicit TransportFollower(double sampleRate);

    // Starts again at sample 0 with nothing heard.
    void reset();

    // Takes the message heard at `sample` (samples since activation). True when it changes the
    // transport (a relocation, a new tempo, a start or a stop): the module must then be called
    // afresh from that sample.
    bool hear(std::uint64_t sample, const PositionFields& fields);

    // Whether any message carried time information yet; before that the module gets none.
    bool heardAny() const { return heardAny_; }

    // The answer for a call that starts at `callStart` at position `offset` of its buffers.
    // Index 0 of the buffers may lie before the last change: the position there is taken
    // back from the call's start at the tempo alone, the way the module carries it forward
    // from index 0 to the offset of a tick.
    TransportAnswer answerAt(std::uint64_t callStart, std::int32_t offset) const;

    // The carried position at `sample`, in beats.
    double beatAt(std::uint64_t sample) const;

  private:
    double beatsPerSample() const;
    void anchorAt(std::uint64_t sample, double beat);

    double sampleRate_;
    bool heardAny_ = false;
    double tempo_ = defaultTempo;
    double beatsPerBar_ = defaultBeatsPerBar;
    double speed_ = 0.0;
    // The position is anchorBeat_ at anchorSample_ and moves at the tempo times the speed.
    std::uint64_t anchorSample_ = 0;
    double anchorBeat_ = 0.0;
    // The last frame heard and the sample it was heard at, for messages that give a frame and
    // no bar or beat.
    bool frameKnown_ = false;
    std::uint64_t frameSample_ = 0;
    double frame_ = 0.0;
};

} // namespace tactorium::lv2
