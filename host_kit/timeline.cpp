/*
 * Works out the beat and elapsed counts from one anchor, a sample with both counts, plus the
 * distance from it at the current tempo. Each change first moves the anchor to its own sample, so
 * the counts run on unbroken except where a jump rewrites the beat. The searches invert the same
 * formula.
 */
#include "host_kit/timeline.h"

#include <cmath>

namespace tactorium::hostkit {

namespace {
constexpr double secondsPerMinute = 60.0;
// A tempo of zero or below never reaches a later beat.
constexpr std::uint64_t never = UINT64_MAX;

// At 48000 Hz and 120 beats per minute this is 120 / 2880000, so 24000 samples make one beat.
double beatsPerSampleAt(double sampleRate, double tempo) {
    return tempo / (sampleRate * secondsPerMinute);
}
} // namespace

Timeline::Timeline(double sampleRate, double tempo, double startBeat, bool running) noexcept
    : sampleRate(sampleRate), tempo(tempo), perSample(beatsPerSampleAt(sampleRate, tempo)),
      running(running), anchorBeat(startBeat), stoppedBeat(startBeat) {}

double Timeline::elapsedAt(std::uint64_t sample) const noexcept {
    return anchorElapsed + samplesBetween(anchorSample, sample) * beatsPerSample();
}

std::uint64_t Timeline::firstReaching(double from, double target) const noexcept {
    if (from >= target) {
        return anchorSample;
    }
    const double perSample = beatsPerSample();
    // Written as a negation so that a NaN rate also ends here.
    if (!(perSample > 0.0)) {
        return never;
    }
    // An estimate, then corrected against the very formula that beatAt uses.
    auto steps = static_cast<std::uint64_t>(std::ceil((target - from) / perSample));
    // Rounding can leave the estimate too high or too low; both loops settle on the smallest step
    // count that reaches the target.
    while (steps > 0 && from + static_cast<double>(steps - 1) * perSample >= target) {
        --steps;
    }
    while (from + static_cast<double>(steps) * perSample < target) {
        ++steps;
    }
    return anchorSample + steps;
}

std::uint64_t Timeline::sampleReachingBeat(double beat) const noexcept {
    return firstReaching(anchorBeat, beat);
}

std::uint64_t Timeline::sampleReachingElapsed(double elapsed) const noexcept {
    return firstReaching(anchorElapsed, elapsed);
}

void Timeline::anchorAt(std::uint64_t sample) noexcept {
    // Both counts are read against the old anchor, so anchorSample must move last.
    anchorBeat = beatAt(sample);
    anchorElapsed = elapsedAt(sample);
    anchorSample = sample;
}

void Timeline::setTempo(std::uint64_t sample, double beatsPerMinute) noexcept {
    anchorAt(sample);
    tempo = beatsPerMinute;
    perSample = beatsPerSampleAt(sampleRate, tempo);
}

void Timeline::stop(std::uint64_t sample) noexcept {
    anchorAt(sample);
    // A repeated stop keeps the beat already reported, though the count has moved on.
    if (running) {
        stoppedBeat = anchorBeat;
    }
    running = false;
}

void Timeline::start(std::uint64_t sample) noexcept {
    anchorAt(sample);
    running = true;
}

void Timeline::jump(std::uint64_t sample, double beat) noexcept {
    anchorAt(sample);
    anchorBeat = beat;
    stoppedBeat = beat;
}

TimeInfo Timeline::timeInfo(std::uint64_t bufferStart) const noexcept {
    TimeInfo info{};
    fillTimeInfo(bufferStart, info);
    return info;
}

} // namespace tactorium::hostkit
