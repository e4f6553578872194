/*
 * Gives set() an out-of-line body for its rarer path, keeping the comparison inline.
 */
#include "framework/step_output.h"

namespace tactorium {

StepOutput::StepOutput(ModuleBase& owner, std::int32_t pinIndex)
    : owner(owner), pinIndex(pinIndex) {}

void StepOutput::change(std::uint32_t time, float level) {
    changeInline(time, level);
}

} // namespace tactorium
