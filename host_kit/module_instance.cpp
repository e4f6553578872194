#include "host_kit/module_instance.h"

#include "host_kit/callback_router.h"

#include <cstring>

namespace hostkit {

namespace {

constexpr unsigned char scribble = 0xA5;

} // namespace

ModuleInstance::ModuleInstance(PluginEntry entry, RequestHandler* handler,
                               EntryCalls* calls) noexcept
    : calls_(calls) {
    const HostCallback callback = handler != nullptr ? CallbackRouter::callback() : nullptr;
    record_ = calls_ != nullptr ? calls_->create(entry, callback) : entry(callback);
    if (record_ != nullptr && handler != nullptr) {
        routed_ = CallbackRouter::attach(record_, *handler);
        if (!routed_) {
            close();
        }
    }
}

ModuleInstance::~ModuleInstance() {
    close();
}

void ModuleInstance::bringUp(float sampleRate, std::int32_t blockSize) noexcept {
    dispatch(ModuleOpcodeSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(ModuleOpcodeSetBlockSize, 0, blockSize);
    dispatch(ModuleOpcodeOpen);
    learnOutputs();
}

void ModuleInstance::learnOutputs() noexcept {
    outputCount_ = 0;
    for (std::int32_t index = 0; index < maxPins; ++index) {
        PinProperties pin{};
        if (!describePin(index, pin)) {
            break;
        }
        if (pin.direction == PinDirectionOutput && pin.dataType == PinDataTypeAudioStream &&
            pin.variable != nullptr && outputCount_ < maxOutputs) {
            outputs_[outputCount_++] = {index, static_cast<float**>(pin.variable)};
        }
    }
}

std::int32_t ModuleInstance::close() noexcept {
    if (record_ == nullptr) {
        return 0;
    }
    if (routed_) {
        CallbackRouter::detach(record_);
    }
    const std::int32_t answer = dispatch(ModuleOpcodeClose);
    record_ = nullptr;
    routed_ = false;
    outputCount_ = 0;
    return answer;
}

void ModuleInstance::queuePinValue(std::uint32_t time, std::int32_t pin, std::int32_t value,
                                   PinStatus status) noexcept {
    eventRecord_ =
        HostEvent{time, EventTypePinStatus, status, value, static_cast<std::uint32_t>(pin)};
    dispatch(ModuleOpcodeQueueEvent, 0, 0, &eventRecord_);
    std::memset(&eventRecord_, scribble, sizeof eventRecord_);
}

bool ModuleInstance::describeModule(ModuleProperties& record) noexcept {
    return dispatch(ModuleOpcodeGetModuleProperties, 0, 0, &record) != 0;
}

bool ModuleInstance::describePin(std::int32_t index, PinProperties& record) noexcept {
    return dispatch(ModuleOpcodeGetPinProperties, index, 0, &record) != 0;
}

} // namespace hostkit
