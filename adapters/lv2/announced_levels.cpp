#include "adapters/lv2/announced_levels.h"

#include <algorithm>
#include <new>

namespace tactorium::lv2 {

bool AnnouncedLevels::allocate(std::size_t capacity) {
    capacity_ = 0;
    for (auto& changes : changes_) {
        changes.reset(new (std::nothrow) std::uint32_t[capacity]);
        if (changes == nullptr) {
            return false;
        }
    }
    capacity_ = capacity;
    return true;
}

void AnnouncedLevels::reset() {
    std::fill(std::begin(held_), std::end(held_), 0.0f);
    std::fill(std::begin(changeCount_), std::end(changeCount_), 0);
}

void AnnouncedLevels::beginWindow(std::uint32_t start, std::size_t length) {
    start_ = start;
    length_ = std::min(length, capacity_);
    std::fill(std::begin(changeCount_), std::end(changeCount_), 0);
}

void AnnouncedLevels::note(std::size_t output, std::uint32_t time) {
    if (output >= outputCount) {
        return;
    }
    // Sample times wrap at 2^32; the difference does too.
    const std::uint32_t position = time - start_;
    std::size_t& count = changeCount_[output];
    if (position >= length_ || (count > 0 && position <= changes_[output][count - 1])) {
        return;
    }
    changes_[output][count++] = position;
}

void AnnouncedLevels::write(const float* const written[outputCount],
                            float* const out[outputCount]) {
    for (std::size_t output = 0; output < outputCount; ++output) {
        float* buffer = out[output];
        float level = held_[output];
        std::size_t from = 0;
        for (std::size_t i = 0; i < changeCount_[output]; ++i) {
            const std::size_t change = changes_[output][i];
            if (buffer != nullptr) {
                std::fill(buffer + from, buffer + change, level);
            }
            level = written[output][change];
            from = change;
        }
        if (buffer != nullptr) {
            std::fill(buffer + from, buffer + length_, level);
        }
        held_[output] = level;
    }
}

} // namespace tactorium::lv2
