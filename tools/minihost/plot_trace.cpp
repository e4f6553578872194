/*
 * Run-length encodes samples over successive appends, where a level unchanged from the previous
 * block adds no step.
 */
#include "tools/minihost/plot_trace.h"

#include <algorithm>

namespace minihost {

void PlotTrace::append(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (steps_.empty() || samples[i] != steps_.back().level) {
            steps_.push_back({length_ + i, samples[i]});
        }
    }
    length_ += count;
}

void PlotTrace::truncate(std::uint64_t end) {
    if (end >= length_) {
        return;
    }
    // Steps are in sample order, so all from the first match on go: with steps at 0 and 5, end 5
    // keeps only the first.
    const auto after = std::find_if(steps_.begin(), steps_.end(),
                                    [end](const PlotStep& s) { return s.sample >= end; });
    steps_.erase(after, steps_.end());
    length_ = end;
}

} // namespace minihost
