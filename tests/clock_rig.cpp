/*
 * Stands in for a host around one clock module, so that a test can move the transport and see when
 * outputs change. The constructor installs the answers to time requests, brings the instance up
 * and wires its outputs. Each block then goes through the driver, during which the module's time
 * requests come back into the script and are answered from the current transport. Output changes
 * land in the fake host's log, from which the tick times are read.
 */
#include "tests/clock_rig.h"

#include <algorithm>

namespace tactorium::testing {

namespace {

HostRecord* TCT_CDECL createProbeClock(HostCallback callback) {
    return (new ProbeClock(callback))->getHostRecord();
}

} // namespace

// The record's module pointer is taken back to ModuleBase before the downcast to ProbeClock. The
// driver's timeline reads the rate and transport, so both must be declared before it.
ClockRig::ClockRig(float sampleRate, std::intptr_t hostPinCount)
    : hostRate(sampleRate), instance(&createProbeClock, &host),
      clock(static_cast<ProbeClock*>(static_cast<ModuleBase*>(instance.getRecord()->module))),
      record(instance.getRecord()),
      driver(instance,
             hostkit::Timeline(hostRate, transport.tempo, transport.startBeat, transport.running)) {
    host.pinCount = hostPinCount;
    host.script = [this](const HostCall& call) -> std::optional<std::intptr_t> {
        if (call.code != HostRequestGetTimeInfo) {
            return std::nullopt;
        }
        // Counted down before `answers` is looked at, so these nulls are used up even while
        // `answers` is false.
        if (transport.nullAnswers > 0) {
            --transport.nullAnswers;
            return 0;
        }
        if (!transport.answers) {
            return 0;
        }
        driver.setTimeline(
            hostkit::Timeline(hostRate, transport.tempo, transport.startBeat, transport.running));
        host.timeInfo = *driver.answerTimeInfo();
        // Replaces the beat position alone; the driver's other time fields stay.
        if (transport.fixedPosition) {
            host.timeInfo.beatPosition = *transport.fixedPosition;
        }
        return reinterpret_cast<std::intptr_t>(&host.timeInfo);
    };
    instance.bringUp(sampleRate, 512);
    buffers.resize(instance.getOutputCount());
    for (std::size_t output = 0; output < instance.getOutputCount(); ++output) {
        buffers[output].assign(bufferLength, marker);
        // The module keeps writing through these pointers, so the buffers must not be resized
        // afterwards.
        instance.connectOutput(output, buffers[output].data());
    }
    host.clear();
}

void ClockRig::block(std::uint32_t samples, std::int32_t bufferOffset) {
    driver.call(bufferOffset, samples);
    hostSample = static_cast<std::uint32_t>(driver.getHostSample());
}

void ClockRig::run(std::uint32_t until, std::uint32_t samples) {
    // The last block is not shortened: from 0, run(1000, 512) makes two blocks and ends at 1024.
    while (hostSample < until) {
        block(samples);
    }
}

void ClockRig::queueDivide(std::uint32_t time, std::int32_t value, std::uint32_t pin) {
    instance.queuePinValue(time, static_cast<std::int32_t>(pin), value);
}

void ClockRig::setModuleSampleRate(float rate) {
    instance.dispatch(ModuleOpcodeSetSampleRate, 0, 0, nullptr, rate);
}

void ClockRig::markBuffers(float value) {
    for (std::vector<float>& buffer : buffers) {
        std::fill(buffer.begin(), buffer.end(), value);
    }
}

std::vector<std::uint32_t> ClockRig::changesOf(std::int32_t pin) const {
    std::vector<std::uint32_t> times;
    for (const Announcement& a : host.announcements()) {
        if (a.pin == pin) {
            times.push_back(a.time);
        }
    }
    return times;
}

std::vector<std::uint32_t> ClockRig::ticks() const {
    return changesOf(ClockModule::PulseOutPin);
}

} // namespace tactorium::testing
