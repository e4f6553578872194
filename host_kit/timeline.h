// The host's transport: a sample clock with a song position in beats, a tempo and a run state,
// and changes of each at a sample.
//
// The timeline keeps counting beats at the current tempo whether or not the transport runs;
// while it runs, the host reports that count as its position, and while it is stopped, it
// reports the beat at which it stopped. Starting again locates the position to the count, as
// if the song had gone on playing unheard. A jump moves the count itself (a relocation). Beats
// elapsed since the beginning are counted apart and are never moved by a jump.
//
// Samples are the host's own 64-bit count; a change at a sample holds from that sample on, and
// positions at earlier samples are extrapolated back at the current tempo. A plain value:
// copying, every query and every change allocate nothing and take no lock, so a host inside a
// real-time plug-in can carry its position forward with it between the host's reports.
#pragma once

#include "host/time_info.h"

#include <cstdint>

namespace tactorium::hostkit {

class Timeline {
  public:
    Timeline(double sampleRate, double tempo, double startBeat, bool running) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    bool getRunning() const noexcept { return running; }
    double beatsPerSample() const noexcept { return perSample; }

    // The timeline's beat count and the elapsed beats at sample s, extrapolated at the
    // current tempo. Inline, as a host's answer to every call reads the position.
    double beatAt(std::uint64_t sample) const noexcept {
        return anchorBeat + samplesBetween(anchorSample, sample) * perSample;
    }
    double elapsedAt(std::uint64_t sample) const noexcept;
    // The position the host reports for sample s.
    double hostBeatAt(std::uint64_t sample) const noexcept {
        return running ? beatAt(sample) : stoppedBeat;
    }
    // The first sample from the anchor on at which the beat count, or the elapsed count,
    // reaches the given value.
    std::uint64_t sampleReachingBeat(double beat) const noexcept;
    std::uint64_t sampleReachingElapsed(double elapsed) const noexcept;

    void setTempo(std::uint64_t sample, double beatsPerMinute) noexcept;
    void stop(std::uint64_t sample) noexcept;
    void start(std::uint64_t sample) noexcept;
    void jump(std::uint64_t sample, double beat) noexcept;

    // The time information for a call whose buffers start (index 0) at bufferStart.
    TimeInfo timeInfo(std::uint64_t bufferStart) const noexcept;
    // The same into a record the caller keeps: only the fields the module reads are written,
    // the rest stay as the caller left them. A host answering every call fills one record.
    void fillTimeInfo(std::uint64_t bufferStart, TimeInfo& info) const noexcept {
        info.tempo = tempo;
        // Index 0 may lie before the anchor when a block is split.
        info.beatPosition = running ? beatAt(bufferStart) : stoppedBeat;
        info.flags = running ? TIME_INFO_TRANSPORT_RUNNING : 0u;
    }

    // The signed difference to - from as a double, rounded once as a direct conversion rounds
    // it. A 64-bit build converts it in one instruction. On i686 a 64-bit integer converts
    // through x87 memory; a difference that fits 32 bits, as a call's distance from the anchor
    // does, converts in one SSE2 instruction there, and a larger one in two halves.
    static double samplesBetween(std::uint64_t from, std::uint64_t to) noexcept {
        const auto difference = static_cast<std::int64_t>(to - from);
        if constexpr (sizeof(void*) == 8) {
            return static_cast<double>(difference);
        }
        const auto low = static_cast<std::uint32_t>(difference);
        if (difference == static_cast<std::int32_t>(low)) {
            return static_cast<double>(static_cast<std::int32_t>(low));
        }
        const auto high = static_cast<std::int32_t>(difference >> 32);
        const double lowValue =
            static_cast<double>(static_cast<std::int32_t>(low ^ 0x80000000u)) + 2147483648.0;
        return static_cast<double>(high) * 4294967296.0 + lowValue;
    }

  private:
    void anchorAt(std::uint64_t sample) noexcept;
    std::uint64_t firstReaching(double from, double target) const noexcept;

    double sampleRate;
    double tempo;
    // tempo / (sampleRate * 60), worked out once for each tempo: every position is read
    // through it.
    double perSample;
    bool running;
    std::uint64_t anchorSample = 0;
    double anchorBeat;
    double anchorElapsed = 0.0;
    double stoppedBeat;
};

} // namespace tactorium::hostkit
