/*
 * Looks up the transport and the divide at a sample; both searches need their lists in order of
 * sample.
 */
#include "tools/minihost/render/render_log.h"

#include <algorithm>

namespace tactorium::minihost {

const TransportStretch* RenderLog::stretchAt(std::uint64_t sample) const {
    const auto after = std::upper_bound(
        stretches.begin(), stretches.end(), sample,
        [](std::uint64_t s, const TransportStretch& stretch) { return s < stretch.start; });
    if (after == stretches.begin()) {
        return nullptr;
    }
    // The last stretch starting at or before the sample is the only one that can hold it; in a gap
    // the answer is null.
    const TransportStretch& stretch = *(after - 1);
    return sample < stretch.end ? &stretch : nullptr;
}

std::int32_t RenderLog::divideAt(std::uint64_t sample) const {
    // Stays 0 before the first change; of several at one sample, the last counts.
    std::int32_t divide = 0;
    for (const DivideChange& change : divides) {
        if (change.sample > sample) {
            break;
        }
        divide = change.divide;
    }
    return divide;
}

} // namespace tactorium::minihost
