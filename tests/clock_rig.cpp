#include "tests/clock_rig.h"

#include "framework/host_event.h"

#include <limits>

namespace tactorium::testing {

ClockRig::ClockRig(float sampleRate, std::intptr_t hostPinCount) {
    clock = new ProbeClock(FakeHost::callback());
    record = clock->getHostRecord();
    host.attach(record);
    host.pinCount = hostPinCount;
    host.script = [this](const HostCall& call) -> std::optional<std::intptr_t> {
        if (call.code != HostRequestGetTimeInfo) {
            return std::nullopt;
        }
        if (!transport.answers) {
            return 0;
        }
        // The position at index 0 of the current buffer: the block start.
        const double beatsPerSample = transport.tempo / (double(clock->getSampleRate()) * 60.0);
        host.setTime(transport.tempo, transport.startBeat + double(hostSample) * beatsPerSample,
                     transport.running);
        return reinterpret_cast<std::intptr_t>(&host.timeInfo);
    };
    dispatchEntry(record, ModuleOpcodeSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, 512, nullptr, 0.0f);
    dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    for (std::int32_t pin = 0; pin < 4; ++pin) {
        buffers[pin].assign(bufferLength, std::numeric_limits<float>::quiet_NaN());
        PinProperties properties{};
        dispatchEntry(record, ModuleOpcodeGetPinProperties, pin, 0, &properties, 0.0f);
        *static_cast<float**>(properties.variable) = buffers[pin].data();
    }
    host.clear();
}

ClockRig::~ClockRig() { dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f); }

void ClockRig::block(std::uint32_t samples) {
    processEntry(record, 0, samples);
    hostSample += samples;
}

void ClockRig::run(std::uint32_t until, std::uint32_t samples) {
    while (hostSample < until) {
        block(samples);
    }
}

void ClockRig::queueDivide(std::uint32_t time, std::int32_t value) {
    HostEvent event{time, 0, 1, value, ClockModule::PulseDividePin};
    dispatchEntry(record, ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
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

std::vector<std::uint32_t> ClockRig::ticks() const { return changesOf(ClockModule::PulseOutPin); }

} // namespace tactorium::testing
