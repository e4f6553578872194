/*
 * Ties a pin to its module and variable and puts its queries to the host through the owner, so
 * init must run first.
 */
#include "framework/pin.h"

#include "framework/module_base.h"

namespace tactorium {

void Pin::init(ModuleBase& module, std::int32_t pinIndex, std::int32_t type, void* storage) {
    owner = &module;
    index = pinIndex;
    dataType = type;
    variable = storage;
    status = PinStatusStatic;
}

bool Pin::queryFlag() {
    return owner->callHost(HostRequestQueryPinFlag, index, 0, nullptr, 0.0f) != 0;
}

std::int32_t Pin::sendRequest4(void* argument, std::int32_t value) {
    return static_cast<std::int32_t>(
        owner->callHost(HostRequestPinRequest4, index, value, argument, 0.0f));
}

const float* Pin::currentSample() {
    const auto bufferClock = static_cast<std::uint32_t>(
        owner->callHost(HostRequestGetBufferClock, index, 0, nullptr, 0.0f));
    // Unsigned: a clock behind the buffer's wraps high and fails the range test, as 990 - 1000
    // gives 4294967286.
    const std::uint32_t position = owner->getSampleClock() - bufferClock;
    const std::int32_t blockSize = owner->getBlockSize();
    // A negative block size must fail before the cast, which would make it a huge limit.
    if (dataType != PinDataTypeAudioStream || variable == nullptr || blockSize <= 0 ||
        position >= static_cast<std::uint32_t>(blockSize)) {
        return nullptr;
    }
    // The variable holds a buffer's address, not samples, so it is read afresh each call.
    const float* buffer = *static_cast<float* const*>(variable);
    return buffer != nullptr ? buffer + position : nullptr;
}

} // namespace tactorium
