/*
 * Turns sparse change announcements into full output buffers for one window at a time. note()
 * files each accepted change as a position in its output's row of one shared array, and
 * writeChanges() later reads the module's level at those positions and fills the stretches between
 * them. writeHeld() covers windows without changes from the held levels alone. Those levels are
 * the state carried from one window to the next, so a window has to be begun, noted and written in
 * that order.
 */
#include "adapters/lv2/announced_levels.h"
#include "framework/store_level.h"

#include <algorithm>
#include <new>

namespace tactorium::lv2 {

namespace {

// Quads stored a turn: an output's runs here are mostly a whole window of a host's buffer.
constexpr std::int32_t wholeWindowQuads = 16;

} // namespace

bool AnnouncedLevels::allocate(std::size_t outputs, std::size_t maxLength) {
    // Zeroed before the allocations, so a failed call leaves an object with no outputs: note()
    // then returns early and the loops run over nothing.
    outputCount = 0;
    capacity = 0;
    changes.reset(new (std::nothrow) std::uint32_t[outputs * maxLength]);
    // Counts and held levels start at zero; the positions stay uninitialised because
    // writeChanges() reads only entries below an output's count.
    changeCount.reset(new (std::nothrow) std::size_t[outputs]());
    heldLevels.reset(new (std::nothrow) float[outputs]());
    if (changes == nullptr || changeCount == nullptr || heldLevels == nullptr) {
        return false;
    }
    outputCount = outputs;
    capacity = maxLength;
    return true;
}

void AnnouncedLevels::reset() {
    std::fill_n(heldLevels.get(), outputCount, 0.0f);
    clearChanges();
}

void AnnouncedLevels::clearChanges() {
    std::fill_n(changeCount.get(), outputCount, 0);
    noted = false;
}

void AnnouncedLevels::note(std::size_t output, std::uint32_t time) {
    if (output >= outputCount) {
        return;
    }
    // Sample times wrap at 2^32; the difference does too.
    const std::uint32_t position = time - start;
    std::size_t& count = changeCount[output];
    std::uint32_t* const positions = changes.get() + output * capacity;
    // One unsigned test drops times on both sides of the window: with start 100, time 99 gives
    // 4294967295. Accepted positions strictly increase and stay below length, so a row never
    // outgrows its capacity entries.
    if (position >= length || (count > 0 && position <= positions[count - 1])) {
        return;
    }
    positions[count++] = position;
    noted = true;
}

void AnnouncedLevels::writeChanges(const float* written, std::size_t stride, float* const out[]) {
    for (std::size_t output = 0; output < outputCount; ++output) {
        float* const buffer = out[output];
        const std::size_t count = changeCount[output];
        if (count == 0) {
            // Most windows: the level held before holds throughout.
            if (buffer != nullptr && length > 0) {
                storeLevel<wholeWindowQuads>(buffer, static_cast<std::int32_t>(length),
                                             heldLevels[output]);
            }
            continue;
        }
        const float* levels = written + output * stride;
        const std::uint32_t* const positions = changes.get() + output * capacity;
        if (buffer == nullptr) {
            // Not written: only the level it ends with is kept.
            heldLevels[output] = levels[positions[count - 1]];
            continue;
        }
        float level = heldLevels[output];
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t change = positions[i];
            // False only for a change at position 0, which has no samples before it. With length 8
            // and changes at 3 and 6, the old level fills 0 to 2, levels[3] fills 3 to 5, and
            // levels[6] fills the rest after the loop.
            if (change > from) {
                storeLevel<wholeWindowQuads>(buffer + from,
                                             static_cast<std::int32_t>(change - from), level);
            }
            level = levels[change];
            from = change;
        }
        if (length > from) {
            storeLevel<wholeWindowQuads>(buffer + from, static_cast<std::int32_t>(length - from),
                                         level);
        }
        heldLevels[output] = level;
    }
}

void AnnouncedLevels::writeHeld(float* const out[]) const {
    const float* const held = heldLevels.get();
    const std::size_t outputs = outputCount;
    const auto count = static_cast<std::int32_t>(length);
    if (count < 4) {
        // The other short windows: storeLevel's own short path, with its test made once for
        // all outputs.
        if (count == 0) {
            // Leaves before length - 1 below would wrap round.
            return;
        }
        // Three stores reach every sample, some twice: length 1 writes 0, 0, 0; length 2 writes 0,
        // 1, 1; length 3 writes 0, 1, 2.
        const std::size_t middle = length / 2;
        for (std::size_t output = 0; output < outputs; ++output) {
            if (float* const buffer = out[output]; buffer != nullptr) {
                const float level = held[output];
                buffer[0] = level;
                buffer[middle] = level;
                buffer[length - 1] = level;
            }
        }
        return;
    }
    for (std::size_t output = 0; output < outputs; ++output) {
        if (float* const buffer = out[output]; buffer != nullptr) {
            storeLevel<wholeWindowQuads>(buffer, count, held[output]);
        }
    }
}

} // namespace tactorium::lv2
