#include "framework/step_output.h"

#include "framework/module_base.h"

namespace tactorium {

StepOutput::StepOutput(ModuleBase& owner, std::int32_t pinIndex)
    : owner(owner), pinIndex(pinIndex) {}

void StepOutput::change(std::uint32_t time, float level) {
    remaining = owner.getBlockSize();
    value = level;
    if (Pin* pin = owner.getPin(pinIndex)) {
        pin->notifyOutputStatus(time, PinStatusOneOff);
    }
}

} // namespace tactorium
