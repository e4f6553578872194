/*
 * Takes one module instance from creation to close, sending calls through the EntryCalls object
 * when there is one. The constructor obtains the record and attaches it to the router before
 * dispatching anything to it. Output slots are known only after learnOutputs, which bringUp runs
 * last, so outputs are connected after that. Closing clears the record, which makes a second
 * close, such as the destructor's, do nothing.
 */
#include "host_kit/module_instance.h"

#include "host_kit/callback_router.h"

#include <cstring>

namespace tactorium::hostkit {

namespace {

constexpr unsigned char scribble = 0xA5;

} // namespace

ModuleInstance::ModuleInstance(PluginEntry entry, RequestHandler* handler,
                               EntryCalls* entryCalls) noexcept
    : calls(entryCalls) {
    const HostCallback callback = handler != nullptr ? CallbackRouter::callback() : nullptr;
    record = calls != nullptr ? calls->create(entry, callback) : entry(callback);
    if (record != nullptr && handler != nullptr) {
        routed = CallbackRouter::attach(record, *handler);
        if (!routed) {
            // Without a slot in the table the handler would never hear from this instance, so it
            // is closed at once and created() answers false.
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
    outputCount = 0;
    for (std::int32_t index = 0; index < maxPins; ++index) {
        // Zeroed afresh for each pin: the module leaves alone the fields it has nothing for, and
        // the previous pin's values would otherwise pass for this one's.
        PinProperties pin{};
        if (!describePin(index, pin)) {
            break;
        }
        if (pin.direction == PinDirectionOutput && pin.dataType == PinDataTypeAudioStream &&
            pin.variable != nullptr && outputCount < maxOutputs) {
            outputs[outputCount++] = {index, static_cast<float**>(pin.variable)};
        }
    }
}

std::int32_t ModuleInstance::close() noexcept {
    if (record == nullptr) {
        return 0;
    }
    if (routed) {
        CallbackRouter::detach(record);
    }
    const std::int32_t answer = dispatch(ModuleOpcodeClose);
    // Cleared only after the dispatch above, which still needs it.
    record = nullptr;
    routed = false;
    outputCount = 0;
    return answer;
}

void ModuleInstance::queuePinValue(std::uint32_t time, std::int32_t pin, std::int32_t value,
                                   PinStatus status) noexcept {
    eventRecord =
        HostEvent{time, EventTypePinStatus, status, value, static_cast<std::uint32_t>(pin)};
    dispatch(ModuleOpcodeQueueEvent, 0, 0, &eventRecord);
    std::memset(&eventRecord, scribble, sizeof eventRecord);
}

bool ModuleInstance::describeModule(ModuleProperties& properties) noexcept {
    return dispatch(ModuleOpcodeGetModuleProperties, 0, 0, &properties) != 0;
}

bool ModuleInstance::describePin(std::int32_t index, PinProperties& properties) noexcept {
    return dispatch(ModuleOpcodeGetPinProperties, index, 0, &properties) != 0;
}

} // namespace tactorium::hostkit
