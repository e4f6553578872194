#include "adapters/lv2/midi_clock_schedule.h"

#include "modules/clock/line_tolerance.h"

#include <algorithm>
#include <cmath>

namespace tactorium::lv2 {

namespace {

constexpr std::uint8_t clockStatus = 0xF8;
constexpr std::uint8_t startStatus = 0xFA;
constexpr std::uint8_t continueStatus = 0xFB;
constexpr std::uint8_t stopStatus = 0xFC;
constexpr std::uint8_t pointerStatus = 0xF2;
constexpr double sixteenthsPerBeat = 4.0;

// The 16th note a pointer names for `beat`: the first at or after it, one within a sample
// before it counting as at it. False where no pointer can name it.
bool pointerFor(double beat, double beatsPerSample, std::int32_t& sixteenths) {
    const double named = std::ceil((beat - beatsPerSample) * sixteenthsPerBeat);
    if (!(named >= 0.0 && named <= MidiClockSchedule::greatestPointer)) {
        return false;
    }
    sixteenths = static_cast<std::int32_t>(named);
    return true;
}

} // namespace

MidiClockSchedule::MidiClockSchedule(double sampleRate) noexcept : sampleRate(sampleRate) {}

void MidiClockSchedule::reset() noexcept {
    changeCount = 0;
    receiverRunning = false;
    resume = Resume::None;
    lastPulse = 0.0f;
    edgeTakenPending = false;
    everyWindow = false;
}

void MidiClockSchedule::transportChanged(std::uint64_t sample, const TimeInfo& was,
                                         const TimeInfo& is) noexcept {
    const Change change{sample,           (was.flags & TIME_INFO_TRANSPORT_RUNNING) != 0,
                        was.beatPosition, (is.flags & TIME_INFO_TRANSPORT_RUNNING) != 0,
                        is.beatPosition,  is.tempo / 60.0 / sampleRate};
    if (changeCount < changeCapacity) {
        changes[changeCount++] = change;
        return;
    }
    // The last change held becomes this one, from the transport the one before it left.
    Change& last = changes[changeCapacity - 1];
    const bool wasRunning = last.wasRunning;
    last = change;
    last.wasRunning = wasRunning;
}

void MidiClockSchedule::windowWritten(std::uint64_t start, std::uint32_t length,
                                      const AnnouncedLevels& levelChanges, const float* written,
                                      std::size_t /*stride*/) noexcept {
    // Windows at short cycles where the transport goes on as it was but some other output
    // changed: the pulse keeps its level, so there is nothing to send.
    if (changeCount == 0 && !edgeTakenPending && levelChanges.changeCountOf(0) == 0) {
        return;
    }
    schedule(start, length, levelChanges, written);
    // A clock taken at a re-sync is looked after in every window until its edge has come.
    everyWindow = edgeTakenPending;
}

void MidiClockSchedule::schedule(std::uint64_t start, std::uint32_t length,
                                 const AnnouncedLevels& levelChanges,
                                 const float* written) noexcept {
    // "Pulse Out", the module's first output (written from written[0]), changes level only at
    // these positions; it rises where the level there is above the one before.
    const std::uint32_t* const positions = levelChanges.changesOf(0);
    const std::size_t positionCount = levelChanges.changeCountOf(0);
    float pulse = lastPulse; // the level before the sample looked at
    std::size_t position = 0;
    auto clocksBefore = [&](std::uint32_t stop) {
        for (; position < positionCount && positions[position] < stop; ++position) {
            const std::uint32_t at = positions[position];
            if (written[at] > pulse) {
                clockAt(start + at);
            }
            pulse = written[at];
        }
    };
    if (changeCount == 0 && !edgeTakenPending) {
        // Most windows: the transport goes on as it was.
        clocksBefore(length);
        lastPulse = pulse;
        return;
    }
    std::size_t next = 0;
    std::uint32_t i = 0;
    while (i < length) {
        const std::uint64_t sample = start + i;
        for (; next < changeCount && changes[next].sample <= sample; ++next) {
            apply(changes[next]);
        }
        if (edgeTakenPending) {
            // A clock taken at a re-sync is looked after sample by sample.
            float level = pulse;
            if (position < positionCount && positions[position] == i) {
                level = written[i];
                ++position;
            }
            if (level > pulse && !(sample <= edgeTaken)) {
                clockAt(sample);
            }
            edgeTakenPending = sample < edgeTaken && level <= pulse;
            pulse = level;
            ++i;
            continue;
        }
        const std::uint32_t stop =
            next < changeCount ? static_cast<std::uint32_t>(
                                     std::min<std::uint64_t>(changes[next].sample - start, length))
                               : length;
        clocksBefore(stop);
        i = stop;
    }
    lastPulse = pulse;
    for (; next < changeCount; ++next) {
        apply(changes[next]);
    }
    changeCount = 0;
}

void MidiClockSchedule::apply(const Change& change) noexcept {
    const bool jumped = std::fabs(change.beat - change.beatBefore) >
                        lineTolerance(change.beatsPerSample, midiClocksPerBeat);
    if (change.running && (!change.wasRunning || jumped)) {
        if (receiverRunning) {
            sendTransport(change.sample, stopStatus);
        }
        receiverRunning = false;
        resume = Resume::None;
        play(change);
        clockOnResync(change);
    } else if (!change.running && change.wasRunning) {
        if (receiverRunning) {
            sendTransport(change.sample, stopStatus);
        }
        receiverRunning = false;
        resume = Resume::None;
        if (jumped) {
            locateStopped(change);
        }
    } else if (!change.running && jumped) {
        locateStopped(change);
    } else if (resume != Resume::None && resumeWaitsForBeat) {
        resumeOnBeat(change, resumeBeat, resume);
    }
}

// The module cuts its pulse at a re-sync and starts the new grid's there; where that sample
// was high, the rising edge of a boundary within a sample before it comes one sample late,
// because a level needs a low sample to rise from. A message needs none: that clock goes at
// the re-sync's sample, and the module's edge for it is passed over.
void MidiClockSchedule::clockOnResync(const Change& change) noexcept {
    const double perSample = change.beatsPerSample;
    const double first = std::ceil((change.beat - perSample) * midiClocksPerBeat);
    if (first / midiClocksPerBeat > change.beat) {
        return;
    }
    clockAt(change.sample);
    edgeTaken = change.sample + 1;
    edgeTakenPending = true;
}

void MidiClockSchedule::play(const Change& change) noexcept {
    const double perSample = change.beatsPerSample;
    if (settings->mode == MessageMode::ClockOnly) {
        receiverRunning = true;
        return;
    }
    if (std::fabs(change.beat) <= perSample) {
        sendTransport(change.sample, startStatus);
        receiverRunning = true;
        return;
    }
    if (change.beat < 0.0) {
        resumeOnBeat(change, 0.0, Resume::Start);
        return;
    }
    const double lead = settings->resumeLeadSeconds * sampleRate * perSample;
    std::int32_t sixteenths = 0;
    if (settings->mode == MessageMode::TransportAndPointer &&
        pointerFor(change.beat + lead, perSample, sixteenths)) {
        sendPointer(change.sample, sixteenths);
        resumeOnBeat(change, sixteenths / sixteenthsPerBeat, Resume::Continue);
        return;
    }
    resume = Resume::Continue;
    resumeWaitsForBeat = false;
    resumeFrom = static_cast<double>(change.sample);
}

void MidiClockSchedule::locateStopped(const Change& change) noexcept {
    std::int32_t sixteenths = 0;
    if (settings->mode == MessageMode::TransportAndPointer &&
        pointerFor(change.beat, change.beatsPerSample, sixteenths)) {
        sendPointer(change.sample, sixteenths);
    }
}

void MidiClockSchedule::resumeOnBeat(const Change& change, double beat, Resume kind) noexcept {
    const double halfPulse = 0.5 / midiClocksPerBeat;
    resume = kind;
    resumeWaitsForBeat = true;
    resumeBeat = beat;
    resumeFrom = static_cast<double>(change.sample) +
                 (beat - halfPulse - change.beat) / change.beatsPerSample;
}

void MidiClockSchedule::clockAt(std::uint64_t sample) noexcept {
    if (resume != Resume::None && static_cast<double>(sample) >= resumeFrom) {
        sendTransport(sample, resume == Resume::Start ? startStatus : continueStatus);
        resume = Resume::None;
        receiverRunning = true;
    }
    if (receiverRunning || settings->clockWhileStopped) {
        send(sample, clockStatus);
    }
}

void MidiClockSchedule::send(std::uint64_t sample, std::uint8_t status) noexcept {
    output->write(static_cast<std::int64_t>(sample - runStart), &status, 1);
}

void MidiClockSchedule::sendTransport(std::uint64_t sample, std::uint8_t status) noexcept {
    if (settings->mode != MessageMode::ClockOnly) {
        send(sample, status);
    }
}

void MidiClockSchedule::sendPointer(std::uint64_t sample, std::int32_t sixteenths) noexcept {
    const std::uint8_t message[] = {pointerStatus, static_cast<std::uint8_t>(sixteenths & 0x7F),
                                    static_cast<std::uint8_t>((sixteenths >> 7) & 0x7F)};
    output->write(static_cast<std::int64_t>(sample - runStart), message, sizeof message);
}

} // namespace tactorium::lv2
