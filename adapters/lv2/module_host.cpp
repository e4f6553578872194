#include "adapters/lv2/module_host.h"

#include "framework/module_factory.h"
#include "host/pin_properties.h"

#include <new>

namespace tactorium::lv2 {

ModuleHost::ModuleHost(double sampleRate, std::int32_t blockSize) noexcept
    : sampleRate_(sampleRate), blockSize_(blockSize) {}

bool ModuleHost::allocate() noexcept {
    const auto capacity = static_cast<std::size_t>(blockSize_);
    for (auto& buffer : written_) {
        buffer.reset(new (std::nothrow) float[capacity]());
        if (buffer == nullptr) {
            return false;
        }
    }
    return levels_.allocate(capacity);
}

ModuleHost::~ModuleHost() {
    instance_.reset();
}

bool ModuleHost::start() noexcept {
    instance_.reset();
    clock_ = 0;
    levels_.reset();
    // The handler is a private base: converted here, where that is visible.
    instance_.emplace(&createModuleInstance, static_cast<hostkit::RequestHandler*>(this));
    if (!instance_->created() || !readPins()) {
        instance_.reset();
        return false;
    }
    instance_->bringUp(static_cast<float>(sampleRate_), blockSize_);
    if (instance_->getOutputCount() != outputCount) {
        instance_.reset();
        return false;
    }
    return true;
}

// The pins in the module's order, read before Open, which may ask for the pin count: its four
// audio outputs become the plug-in's outputs in that order (the ones the instance handle wires),
// and its one enumerated input the divide control.
bool ModuleHost::readPins() noexcept {
    std::size_t outputs = 0;
    dividePin_ = -1;
    pinCount_ = 0;
    for (;;) {
        PinProperties pin{};
        if (!instance_->describePin(pinCount_, pin)) {
            break;
        }
        const bool output = pin.direction == PinDirectionOutput;
        if (output && pin.dataType == PinDataTypeAudioStream && pin.variable != nullptr &&
            outputs < outputCount) {
            outputNames_[outputs++] = pin.name;
        } else if (!output && pin.dataType == PinDataTypeEnumValue && dividePin_ < 0 &&
                   choices_.read(pin.typeExtra, pin.defaultValue)) {
            dividePin_ = pinCount_;
            divideName_ = pin.name;
        } else {
            return false;
        }
        ++pinCount_;
    }
    return outputs == outputCount && dividePin_ >= 0;
}

void ModuleHost::queueDivide(std::uint32_t time, std::int32_t value) noexcept {
    instance_->queuePinValue(time, dividePin_, value);
}

void ModuleHost::beginWindow(std::uint64_t start, std::size_t length) noexcept {
    windowStart_ = start;
    for (std::size_t i = 0; i < outputCount; ++i) {
        instance_->connectOutput(i, written_[i].get());
    }
    levels_.beginWindow(static_cast<std::uint32_t>(start), length);
}

void ModuleHost::process(std::int32_t offset, std::uint32_t count,
                         const TransportFollower* transport) noexcept {
    callOffset_ = offset;
    transport_ = transport;
    instance_->process(offset, count);
    clock_ = windowStart_ + static_cast<std::uint64_t>(offset) + count;
}

void ModuleHost::endWindow(float* const out[outputCount]) noexcept {
    const float* written[outputCount];
    for (std::size_t i = 0; i < outputCount; ++i) {
        written[i] = written_[i].get();
    }
    levels_.write(written, out);
}

void ModuleHost::outputChanged(HostRecord*, std::int32_t pin, std::int32_t,
                               std::uint32_t time) noexcept {
    for (std::size_t i = 0; i < outputCount; ++i) {
        if (instance_->outputPin(i) == pin) {
            levels_.note(i, time);
        }
    }
}

std::uint32_t ModuleHost::answerSampleClock(HostRecord*) noexcept {
    return static_cast<std::uint32_t>(clock_);
}

std::intptr_t ModuleHost::answerPinCount(HostRecord*) noexcept {
    return pinCount_;
}

const TimeInfo* ModuleHost::answerTimeInfo(HostRecord*) noexcept {
    if (transport_ == nullptr) {
        return nullptr;
    }
    // Index 0 of the module's buffers is the window's first sample.
    answered_ = transport_->answerAt(windowStart_, callOffset_);
    return &answered_;
}

} // namespace tactorium::lv2
