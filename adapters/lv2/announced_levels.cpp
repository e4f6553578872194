#include "adapters/lv2/announced_levels.h"
#include "framework/store_level.h"

#include <algorithm>
#include <new>

namespace tactorium::lv2 {

namespace {

// Quads stored a turn: an output's runs here are mostly a whole window of a host's buffer.
constexpr std::int32_t wholeWindowQuads = 16;

} // namespace

bool AnnouncedLevels::allocate(std::size_t maxLength) {
    capacity = 0;
    for (auto& positions : changes) {
        positions.reset(new (std::nothrow) std::uint32_t[maxLength]);
        if (positions == nullptr) {
            return false;
        }
    }
    capacity = maxLength;
    return true;
}

void AnnouncedLevels::reset() {
    std::fill(std::begin(heldLevels), std::end(heldLevels), 0.0f);
    std::fill(std::begin(changeCount), std::end(changeCount), 0);
}

void AnnouncedLevels::beginWindow(std::uint32_t windowStart, std::size_t windowLength) {
    start = windowStart;
    length = std::min(windowLength, capacity);
    std::fill(std::begin(changeCount), std::end(changeCount), 0);
}

void AnnouncedLevels::note(std::size_t output, std::uint32_t time) {
    if (output >= outputCount) {
        return;
    }
    // Sample times wrap at 2^32; the difference does too.
    const std::uint32_t position = time - start;
    std::size_t& count = changeCount[output];
    if (position >= length || (count > 0 && position <= changes[output][count - 1])) {
        return;
    }
    changes[output][count++] = position;
}

void AnnouncedLevels::write(const float* const written[outputCount],
                            float* const out[outputCount]) {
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
        float level = heldLevels[output];
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t change = changes[output][i];
            if (buffer != nullptr && change > from) {
                storeLevel<wholeWindowQuads>(buffer + from,
                                             static_cast<std::int32_t>(change - from), level);
            }
            level = written[output][change];
            from = change;
        }
        if (buffer != nullptr && length > from) {
            storeLevel<wholeWindowQuads>(buffer + from, static_cast<std::int32_t>(length - from),
                                         level);
        }
        heldLevels[output] = level;
    }
}

} // namespace tactorium::lv2
