#include "adapters/lv2/module_host.h"

#include "framework/module_factory.h"
#include "host/pin_properties.h"

#include <new>

namespace tactorium::lv2 {

ModuleHost::ModuleHost(double sampleRate, std::int32_t blockSize) noexcept
    : sampleRate(sampleRate), blockSize(blockSize) {}

ModuleHost::~ModuleHost() {
    instance.reset();
}

bool ModuleHost::start() noexcept {
    instance.reset();
    clock = 0;
    // The handler is a private base: converted here, where that is visible.
    instance.emplace(&createModuleInstance, static_cast<hostkit::RequestHandler*>(this));
    if (!instance->created() || !readPins()) {
        instance.reset();
        return false;
    }
    levels.reset();
    instance->bringUp(static_cast<float>(sampleRate), blockSize);
    if (instance->getOutputCount() != outputCount) {
        instance.reset();
        return false;
    }
    // The buffers live as long as this host, so the outputs stay wired to them.
    for (std::size_t i = 0; i < outputCount; ++i) {
        instance->connectOutput(i, written.get() + i * static_cast<std::size_t>(blockSize));
    }
    return true;
}

// Every audio output becomes an output of the plug-in, in pin order (the order in which the
// instance handle wires them), and the one enumerated input the divide control. The pins are
// read twice: for what they are and how many, then, with storage for that many outputs, for
// the outputs' names and pin indices.
bool ModuleHost::readPins() noexcept {
    auto isOutput = [](const PinProperties& pin) {
        return pin.direction == PinDirectionOutput && pin.dataType == PinDataTypeAudioStream &&
               pin.variable != nullptr;
    };
    std::size_t outputs = 0;
    dividePin = -1;
    pinCount = 0;
    for (;;) {
        PinProperties pin{};
        if (!instance->describePin(pinCount, pin)) {
            break;
        }
        if (isOutput(pin)) {
            ++outputs;
        } else if (pin.direction != PinDirectionOutput && pin.dataType == PinDataTypeEnumValue &&
                   dividePin < 0 && divideChoices.read(pin.typeExtra, pin.defaultValue)) {
            dividePin = pinCount;
            divideName = pin.name;
        } else {
            return false;
        }
        ++pinCount;
    }
    if (outputs == 0 || outputs > hostkit::ModuleInstance::maxOutputs || dividePin < 0 ||
        (outputCount != 0 ? outputs != outputCount : !allocate(outputs))) {
        return false;
    }
    std::size_t output = 0;
    for (std::int32_t index = 0; index < pinCount; ++index) {
        PinProperties pin{};
        if (!instance->describePin(index, pin)) {
            return false;
        }
        if (isOutput(pin) && output < outputCount) {
            outputNames[output] = pin.name;
            outputPins[output++] = index;
        }
    }
    return output == outputCount;
}

bool ModuleHost::allocate(std::size_t outputs) noexcept {
    const auto length = static_cast<std::size_t>(blockSize);
    outputNames.reset(new (std::nothrow) const char*[outputs]());
    outputPins.reset(new (std::nothrow) std::int32_t[outputs]());
    written.reset(new (std::nothrow) float[outputs * length]());
    if (outputNames == nullptr || outputPins == nullptr || written == nullptr ||
        !levels.allocate(outputs, length)) {
        return false;
    }
    outputCount = outputs;
    return true;
}

void ModuleHost::queueDivide(std::uint32_t time, std::int32_t value) noexcept {
    instance->queuePinValue(time, dividePin, value);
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
