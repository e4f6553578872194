// Writer of one piecewise-constant audio output.
#pragma once

#include "framework/module_base.h"
#include "framework/store_level.h"

#include <algorithm>
#include <cstdint>

namespace tactorium {

// Holds the output's level, writes it into the host's buffer for one block's worth of samples
// after each change and then stops writing, and announces every change with its sample time.
// `buffer` is the first member: its address is the slot that the host writes the buffer
// address into.
class StepOutput {
  public:
    // A fresh output writes its first 200 samples.
    static constexpr std::int32_t initialRun = 200;

    StepOutput(ModuleBase& owner, std::int32_t pinIndex);
    StepOutput(const StepOutput&) = delete;
    StepOutput& operator=(const StepOutput&) = delete;

    void* getBufferSlot() { return &buffer; }
    float getValue() const { return value; }
    std::int32_t getRemaining() const { return remaining; }

    // Writes the level into positions offset .. offset + count - 1, as far as `remaining`
    // allows. A negative count, or no buffer from the host yet, writes and changes nothing.
    void fill(std::int32_t offset, std::int32_t count) {
        if (remaining <= 0 || count <= 0 || buffer == nullptr) {
            return;
        }
        const std::int32_t written = std::min(count, remaining);
        storeLevel(buffer + offset, written, value);
        remaining -= written;
    }
    // A level unequal to the current one (NaN is unequal to everything) becomes current,
    // restarts the run at the owner's block size and is announced at `time`.
    void set(std::uint32_t time, float level) {
        if (!(value == level)) {
            change(time, level);
        }
    }

    // The same with the change inline, for an output whose level changes at nearly every turn
    // of its caller's loop (a clock's pulse at its ticks), where the call costs a good part of
    // what the change does.
    void setInline(std::uint32_t time, float level) {
        if (!(value == level)) {
            changeInline(time, level);
        }
    }

  private:
    void change(std::uint32_t time, float level);
    void changeInline(std::uint32_t time, float level);

    float* buffer = nullptr;
    float value = 0.0f;
    ModuleBase& owner;
    std::int32_t pinIndex;
    std::int32_t remaining = initialRun;
};

inline void StepOutput::changeInline(std::uint32_t time, float level) {
    remaining = owner.getBlockSize();
    value = level;
    if (Pin* pin = owner.getPin(pinIndex)) {
        pin->notifyOutputStatus(time, PinStatusOneOff);
    }
}

} // namespace tactorium
