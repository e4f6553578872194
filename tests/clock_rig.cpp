#include "tests/clock_rig.h"

#include "framework/module_event.h"
#include "host/host_event.h"

#include <algorithm>

namespace tactorium::testing {

ClockRig::ClockRig(float sampleRate, std::intptr_t hostPinCount, Creation creation)
    : hostRate(sampleRate) {
    if (creation == Creation::Probe) {
        clock = new ProbeClock(FakeHost::callback());
        record = clock->getHostRecord();
    } else {
        record = createModuleInstance(FakeHost::callback());
    }
    host.attach(record);
    host.pinCount = hostPinCount;
    host.script = [this](const HostCall& call) -> std::optional<std::intptr_t> {
        if (call.code != HostRequestGetTimeInfo) {
            return std::nullopt;
        }
        if (transport.nullAnswers > 0) {
            --transport.nullAnswers;
            return 0;
        }
        if (!transport.answers) {
            return 0;
        }
        const double beatsPerSample = transport.tempo / (hostRate * 60.0);
        const double position =
            transport.fixedPosition.value_or(transport.startBeat + bufferStart * beatsPerSample);
        host.setTime(transport.tempo, position, transport.running);
        return reinterpret_cast<std::intptr_t>(&host.timeInfo);
    };
    dispatchEntry(record, ModuleOpcodeSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatchEntry(record, ModuleOpcodeSetBlockSize, 0, 512, nullptr, 0.0f);
    dispatchEntry(record, ModuleOpcodeOpen, 0, 0, nullptr, 0.0f);
    for (std::int32_t pin = 0; pin < 4; ++pin) {
        buffers[pin].assign(bufferLength, marker);
        PinProperties properties{};
        dispatchEntry(record, ModuleOpcodeGetPinProperties, pin, 0, &properties, 0.0f);
        *static_cast<float**>(properties.variable) = buffers[pin].data();
    }
    host.clear();
}

ClockRig::~ClockRig() {
    dispatchEntry(record, ModuleOpcodeClose, 0, 0, nullptr, 0.0f);
}

void ClockRig::block(std::uint32_t samples, std::int32_t bufferOffset) {
    bufferStart = double(hostSample) - bufferOffset;
    processEntry(record, bufferOffset, samples);
    hostSample += samples;
}

void ClockRig::run(std::uint32_t until, std::uint32_t samples) {
    while (hostSample < until) {
        block(samples);
    }
}

void ClockRig::queueDivide(std::uint32_t time, std::int32_t value, std::uint32_t pin) {
    HostEvent event{time, static_cast<std::int32_t>(EventType::PinStatusEvent),
                    static_cast<std::int32_t>(PinStatus::OneOff), value, pin};
    dispatchEntry(record, ModuleOpcodeQueueEvent, 0, 0, &event, 0.0f);
}

void ClockRig::setModuleSampleRate(float rate) {
    dispatchEntry(record, ModuleOpcodeSetSampleRate, 0, 0, nullptr, rate);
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
