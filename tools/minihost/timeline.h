// The host's transport: a sample clock with a song position in beats, a tempo and a run state.
//
// The timeline keeps counting beats at the current tempo whether or not the transport runs;
// while it runs, the host reports that count as its position, and while it is stopped, it
// reports the beat at which it stopped. Starting again locates the position to the count, as
// if the song had gone on playing unheard. A jump moves the count itself. Beats elapsed since
// the beginning are counted apart and are never moved by a jump.
#pragma once

#include "host/time_info.h"

#include <cstdint>

namespace minihost {

class Timeline {
  public:
    Timeline(double sampleRate, double tempo, double startBeat, bool running);

    double sampleRate() const { return sampleRate_; }
    double tempo() const { return tempo_; }
    bool running() const { return running_; }
    double beatsPerSample() const;

    // The timeline's beat count and the elapsed beats at sample s, extrapolated at the
    // current tempo.
    double beatAt(std::uint64_t sample) const;
    double elapsedAt(std::uint64_t sample) const;
    // The position the host reports for sample s.
    double hostBeatAt(std::uint64_t sample) const;
    // The first sample from the anchor on at which the beat count, or the elapsed count,
    // reaches the given value.
    std::uint64_t sampleReachingBeat(double beat) const;
    std::uint64_t sampleReachingElapsed(double elapsed) const;

    void setTempo(std::uint64_t sample, double tempo);
    void stop(std::uint64_t sample);
    void start(std::uint64_t sample);
    void jump(std::uint64_t sample, double beat);

    // The time information for a call whose buffers start (index 0) at bufferStart.
    TimeInfo timeInfo(std::uint64_t bufferStart) const;

  private:
    void anchorAt(std::uint64_t sample);
    std::uint64_t firstReaching(double from, double target) const;

    double sampleRate_;
    double tempo_;
    bool running_;
    std::uint64_t anchorSample_ = 0;
    double anchorBeat_;
    double anchorElapsed_ = 0.0;
    double stoppedBeat_;
};

} // namespace minihost
