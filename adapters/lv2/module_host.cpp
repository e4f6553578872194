#include "adapters/lv2/module_host.h"

#include "framework/module_factory.h"
#include "host/pin_properties.h"

#include <new>

namespace tactorium::lv2 {

ModuleHost::ModuleHost(double sampleRate, std::int32_t blockSize) noexcept
    : sampleRate(sampleRate), blockSize(blockSize) {}

bool ModuleHost::allocate() noexcept {
    const auto capacity = static_cast<std::size_t>(blockSize);
    for (auto& buffer : written) {
        buffer.reset(new (std::nothrow) float[capacity]());
        if (buffer == nullptr) {
            return false;
        }
    }
    return levels.allocate(capacity);
}

ModuleHost::~ModuleHost() {
    instance.reset();
}

bool ModuleHost::start() noexcept {
    instance.reset();
    clock = 0;
    levels.reset();
    // The handler is a private base: converted here, where that is visible.
    instance.emplace(&createModuleInstance, static_cast<hostkit::RequestHandler*>(this));
    if (!instance->created() || !readPins()) {
        instance.reset();
        return false;
    }
    instance->bringUp(static_cast<float>(sampleRate), blockSize);
    if (instance->getOutputCount() != outputCount) {
        instance.reset();
        return false;
    }
    // The buffers live as long as this host, so the outputs stay wired to them.
    for (std::size_t i = 0; i < outputCount; ++i) {
        instance->connectOutput(i, written[i].get());
    }
    return true;
}

// The pins in the module's order, read before Open, which may ask for the pin count: its four
// audio outputs become the plug-in's outputs in that order (the ones the instance handle wires),
// and its one enumerated input the divide control.
bool ModuleHost::readPins() noexcept {
    std::size_t outputs = 0;
    dividePin = -1;
    pinCount = 0;
    for (;;) {
        PinProperties pin{};
        if (!instance->describePin(pinCount, pin)) {
            break;
        }
        const bool output = pin.direction == PinDirectionOutput;
        if (output && pin.dataType == PinDataTypeAudioStream && pin.variable != nullptr &&
            outputs < outputCount) {
            outputNames[outputs++] = pin.name;
        } else if (!output && pin.dataType == PinDataTypeEnumValue && dividePin < 0 &&
                   divideChoices.read(pin.typeExtra, pin.defaultValue)) {
            dividePin = pinCount;
            divideName = pin.name;
        } else {
            return false;
        }
        ++pinCount;
    }
    return outputs == outputCount && dividePin >= 0;
}

void ModuleHost::queueDivide(std::uint32_t time, std::int32_t value) noexcept {
    instance->queuePinValue(time, dividePin, value);
}

void ModuleHost::beginWindow(std::uint64_t start, std::size_t length) noexcept {
    windowStart = start;
    levels.beginWindow(static_cast<std::uint32_t>(start), length);
}

void ModuleHost::process(std::int32_t offset, std::uint32_t count,
                         const TransportFollower* follower) noexcept {
    callOffset = offset;
    transport = follower;
    instance->process(offset, count);
    clock = windowStart + static_cast<std::uint64_t>(offset) + count;
}

void ModuleHost::endWindow(float* const out[outputCount]) noexcept {
    const float* moduleBuffers[outputCount];
    for (std::size_t i = 0; i < outputCount; ++i) {
        moduleBuffers[i] = written[i].get();
    }
    levels.write(moduleBuffers, out);
}

void ModuleHost::outputChanged(HostRecord*, std::int32_t pin, std::int32_t,
                               std::uint32_t time) noexcept {
    for (std::size_t i = 0; i < outputCount; ++i) {
        if (instance->outputPin(i) == pin) {
            levels.note(i, time);
        }
    }
}

std::uint32_t ModuleHost::answerSampleClock(HostRecord*) noexcept {
    return static_cast<std::uint32_t>(clock);
}

std::intptr_t ModuleHost::answerPinCount(HostRecord*) noexcept {
    return pinCount;
}

const TimeInfo* ModuleHost::answerTimeInfo(HostRecord*) noexcept {
    if (transport == nullptr) {
        return nullptr;
    }
    // Index 0 of the module's buffers is the window's first sample.
    transport->answerInto(answered, windowStart, callOffset);
    return &answered;
}

} // namespace tactorium::lv2
