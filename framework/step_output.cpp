#include "framework/step_output.h"

#include "framework/module_base.h"

#include <algorithm>

namespace tactorium {

StepOutput::StepOutput(ModuleBase& owner, std::int32_t pinIndex)
    : owner(owner), pinIndex(pinIndex) {}

void StepOutput::writeRun(std::int32_t offset, std::int32_t count) {
    if (buffer == nullptr) {
        return;
    }
    const std::int32_t written = std::min(count, remaining);
    std::fill_n(buffer + offset, written, value);
    remaining -= written;
}

void StepOutput::change(std::uint32_t time, float level) {
    remaining = owner.getBlockSize();
    value = level;
    if (Pin* pin = owner.getPin(pinIndex)) {
        pin->notifyOutputStatus(time, static_cast<std::int32_t>(PinStatus::OneOff));
    }
}

} // namespace tactorium
