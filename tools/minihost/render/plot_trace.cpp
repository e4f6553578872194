/*
 * Keeps a signal as the samples where its level changes, and turns those steps into a line to
 * draw. `append` and `truncate` keep the steps in order of sample and below `length`, and
 * `stepOutline` relies on that order to merge changes that share a pixel column.
 */
#include "tools/minihost/render/plot_trace.h"

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

void PlotTrace::append(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Compares with the last step kept, so a level held from one call to the next adds
        // nothing: 0 0 5 5 and then 5 0 give steps at samples 0, 2 and 5, and a length of 6.
        if (steps.empty() || samples[i] != steps.back().level) {
            steps.push_back({length + i, samples[i]});
        }
    }
    length += count;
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
        const double column = std::floor(at);
        const double before = y(steps[i - 1].level);
        // These are values of `y`, not levels: where `y` grows downwards, the smallest belongs to
        // the highest level.
        double lowest = std::min(before, y(steps[i].level));
        double highest = std::max(before, y(steps[i].level));
        std::size_t last = i;
        while (last + 1 < steps.size() &&
               std::floor(x(static_cast<double>(steps[last + 1].sample))) == column) {
            ++last;
            lowest = std::min(lowest, y(steps[last].level));
            highest = std::max(highest, y(steps[last].level));
        }
        // Enters the column at the level before it and leaves at the last level in it, so the flat
        // parts on both sides join up.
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
