// Writer of one piecewise-constant audio output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tactorium {

class ModuleBase;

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

  private:
    using FloatQuad = float __attribute__((vector_size(16)));
    static constexpr std::int32_t quadLength = 4;

    void change(std::uint32_t time, float level);
    // Stores `level` into the `count` positions from `at`, count at least 1. Every position
    // gets the level and nothing outside the run is touched, but a position may be written
    // twice: a short run takes its first, middle and last position, a longer one goes by
    // quads, two a turn, and ends with the quad that ends it, over the one before. Written out
    // rather than a plain fill, which bench/run shows dearer at every block length hosts use.
    static void storeLevel(float* at, std::int32_t count, float level) {
        if (count < quadLength) {
            at[0] = level;
            at[static_cast<std::uint32_t>(count) / 2] = level;
            at[count - 1] = level;
            return;
        }
        const FloatQuad quad = {level, level, level, level};
        float* const lastQuad = at + (count - quadLength);
        for (; at + quadLength < lastQuad; at += 2 * quadLength) {
            std::memcpy(at, &quad, sizeof quad);
            std::memcpy(at + quadLength, &quad, sizeof quad);
        }
        if (at < lastQuad) {
            std::memcpy(at, &quad, sizeof quad);
        }
        std::memcpy(lastQuad, &quad, sizeof quad);
    }

    float* buffer = nullptr;
    float value = 0.0f;
    ModuleBase& owner;
    std::int32_t pinIndex;
    std::int32_t remaining = initialRun;
};

} // namespace tactorium
