#include "host_kit/timeline.h"

#include <cmath>

namespace tactorium::hostkit {

namespace {
constexpr double secondsPerMinute = 60.0;
// A tempo of zero or below never reaches a later beat.
constexpr std::uint64_t never = UINT64_MAX;

// The signed difference as a double, rounded once as a direct conversion rounds it. On i686 a
// 64-bit integer converts through x87 memory; a difference that fits 32 bits, as a call's
// distance from the anchor does, converts in one SSE2 instruction, and a larger one in two
// halves.
double samplesBetween(std::uint64_t from, std::uint64_t to) {
    const auto difference = static_cast<std::int64_t>(to - from);
    const auto low = static_cast<std::uint32_t>(difference);
    if (difference == static_cast<std::int32_t>(low)) {
        return static_cast<double>(static_cast<std::int32_t>(low));
    }
    const auto high = static_cast<std::int32_t>(difference >> 32);
    const double lowValue =
        static_cast<double>(static_cast<std::int32_t>(low ^ 0x80000000u)) + 2147483648.0;
    return static_cast<double>(high) * 4294967296.0 + lowValue;
}

double beatsPerSampleAt(double sampleRate, double tempo) {
    return tempo / (sampleRate * secondsPerMinute);
}
} // namespace

Timeline::Timeline(double sampleRate, double tempo, double startBeat, bool running) noexcept
    : sampleRate(sampleRate), tempo(tempo), perSample(beatsPerSampleAt(sampleRate, tempo)),
      running(running), anchorBeat(startBeat), stoppedBeat(startBeat) {}

double Timeline::beatsPerSample() const noexcept {
    return perSample;
}

double Timeline::beatAt(std::uint64_t sample) const noexcept {
    return anchorBeat + samplesBetween(anchorSample, sample) * beatsPerSample();
}

double Timeline::elapsedAt(std::uint64_t sample) const noexcept {
    return anchorElapsed + samplesBetween(anchorSample, sample) * beatsPerSample();
}

double Timeline::hostBeatAt(std::uint64_t sample) const noexcept {
    return running ? beatAt(sample) : stoppedBeat;
}

std::uint64_t Timeline::firstReaching(double from, double target) const noexcept {
    if (from >= target) {
        return anchorSample;
    }
    const double perSample = beatsPerSample();
    if (!(perSample > 0.0)) {
        return never;
    }
    // An estimate, then corrected against the very formula that beatAt uses.
    auto steps = static_cast<std::uint64_t>(std::ceil((target - from) / perSample));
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

void Timeline::fillTimeInfo(std::uint64_t bufferStart, TimeInfo& info) const noexcept {
    info.tempo = tempo;
    // Index 0 may lie before the anchor when a block is split.
    info.beatPosition = running ? beatAt(bufferStart) : stoppedBeat;
    info.flags = running ? TIME_INFO_TRANSPORT_RUNNING : 0u;
}

} // namespace tactorium::hostkit
