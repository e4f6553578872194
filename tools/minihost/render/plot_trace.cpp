/*
 * Reduces a stream of samples to level changes and turns those into a drawable path. Appending
 * records a step per change and thins the steps once they pass a limit, truncating cuts the tail,
 * and the outline walks what is left, merging steps that share a pixel column. All of it relies on
 * the steps staying in increasing sample order, the first of them at sample 0.
 */
#include "tools/minihost/render/plot_trace.h"

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

namespace {

// Steps kept before they are thinned, and the stretches they are thinned in: twice as many as
// the widest picture has columns, so that every column spans two stretches or more.
constexpr std::size_t thinningSteps = 65536;
constexpr std::uint64_t thinnedStretches = 4096;

// NaN, which is drawn as a gap, counts as neither the lowest nor the highest.
bool lower(float a, float b) {
    return a < b;
}

} // namespace

void PlotTrace::append(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (steps.empty() || samples[i] != steps.back().level) {
            steps.push_back({length + i, samples[i]});
        }
    }
    length += count;
    // Checked once a call, not once a sample, so a long block can carry the count past the limit
    // before it is brought down.
    if (steps.size() > thinningSteps) {
        thin();
    }
}

void PlotTrace::thin() {
    // More than 65536 steps need at least as many samples, so a stretch is 16 samples or longer
    // and the trace spans at most 4352 of them. At four steps each, no more than 17408 remain.
    const std::uint64_t stretch = std::max<std::uint64_t>(length / thinnedStretches, 1);
    std::vector<PlotStep> kept;
    for (std::size_t first = 0; first < steps.size();) {
        const std::uint64_t end = (steps[first].sample / stretch + 1) * stretch;
        std::size_t last = first;
        std::size_t lowest = first;
        std::size_t highest = first;
        while (last + 1 < steps.size() && steps[last + 1].sample < end) {
            ++last;
            lowest = lower(steps[last].level, steps[lowest].level) ? last : lowest;
            highest = lower(steps[highest].level, steps[last].level) ? last : highest;
        }
        // These indices never decrease, so one that serves twice comes up next to itself and the
        // sample check drops the repeat. Keeping the last step also leaves steps.back() at the
        // trace's current level, which append() compares new samples with.
        for (const std::size_t index :
             {first, std::min(lowest, highest), std::max(lowest, highest), last}) {
            if (kept.empty() || kept.back().sample != steps[index].sample) {
                kept.push_back(steps[index]);
            }
        }
        first = last + 1;
    }
    steps = std::move(kept);
}

void PlotTrace::truncate(std::uint64_t end) {
    if (end >= length) {
        return;
    }
    const auto after = std::find_if(steps.begin(), steps.end(),
                                    [end](const PlotStep& s) { return s.sample >= end; });
    steps.erase(after, steps.end());
    length = end;
}

std::vector<PathPoint> stepOutline(const PlotTrace& trace,
                                   const std::function<double(double sample)>& x,
                                   const std::function<double(float level)>& y) {
    const std::vector<PlotStep>& steps = trace.getSteps();
    std::vector<PathPoint> path;
    path.push_back({x(0.0), y(steps.empty() ? 0.0f : steps.front().level)});
    for (std::size_t i = 1; i < steps.size();) {
        const double at = x(static_cast<double>(steps[i].sample));
        // Changes at 10.2, 10.5 and 10.9 all fall into column 10 and become one vertical line at
        // 10.2. The level before them belongs to its range, since the path arrives from there.
        const double column = std::floor(at);
        const double before = y(steps[i - 1].level);
        double lowest = std::min(before, y(steps[i].level));
        double highest = std::max(before, y(steps[i].level));
        std::size_t last = i;
        while (last + 1 < steps.size() &&
               std::floor(x(static_cast<double>(steps[last + 1].sample))) == column) {
            ++last;
            lowest = std::min(lowest, y(steps[last].level));
            highest = std::max(highest, y(steps[last].level));
        }
        path.push_back({at, before});
        if (last > i) {
            path.push_back({at, lowest});
            path.push_back({at, highest});
        }
        path.push_back({at, y(steps[last].level)});
        i = last + 1;
    }
    path.push_back(
        {x(static_cast<double>(trace.getLength())), y(steps.empty() ? 0.0f : steps.back().level)});
    return path;
}

} // namespace tactorium::minihost
