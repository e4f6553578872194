/*
 * Turns finished data into the picture's text: a title line out of the render log, and the levels
 * worth marking beside a lane out of a trace's steps. Both functions only read what they are given
 * and keep nothing between calls, so neither depends on the other having run.
 */
#include "tools/minihost/render/plot_title.h"

#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tactorium::minihost {

std::string plotTitle(const RenderLog& log, bool changesMarked) {
    std::string title = log.module.name;
    if (log.stretches.empty()) {
        return title;
    }
    const hostkit::Timeline& first = log.stretches.front().timeline;
    // Each stretch is compared with the first, so a tempo that changes and later returns still
    // counts, while a stretch that differs only in running or stopped does not.
    const bool tempoChanges =
        std::any_of(log.stretches.begin(), log.stretches.end(), [&](const TransportStretch& s) {
            return s.timeline.getTempo() != first.getTempo();
        });
    const bool divideChanges =
        std::any_of(log.divides.begin(), log.divides.end(),
                    [&](const DivideChange& d) { return d.divide != log.divideAt(0); });
    const char* changing = " at the start, then changing";
    title += "   " + formatDouble(first.getTempo()) + " bpm" + (tempoChanges ? changing : "") +
             ", divide " + std::to_string(log.divideAt(0)) + (divideChanges ? changing : "") +
             ", " + formatDouble(log.sampleRate) + " Hz, blocks of " +
             std::to_string(log.blockSize) + (first.getRunning() ? "" : ", transport stopped") +
             (changesMarked ? "; changes marked" : "");
    return title;
}

std::vector<float> scaleMarks(const PlotTrace& trace, double closest) {
    std::set<float> levels{0.0f};
    for (const PlotStep& step : trace.getSteps()) {
        // An infinite level would make the span infinite and leave no room for marks between the
        // extremes.
        if (std::isfinite(step.level)) {
            levels.insert(step.level);
        }
    }
    const float lowest = *levels.begin();
    const float highest = *levels.rbegin();
    const double span = highest > lowest ? highest - lowest : 1.0;
    std::vector<float> marks{lowest};
    if (highest > lowest) {
        marks.push_back(highest);
    }
    // The extremes are already kept, so crowding costs a middle level. With levels 0, 1, 5 and 10
    // and `closest` 0.2, a mark needs 2 of room: 1 is dropped and 5 stays.
    for (float level : levels) {
        const bool clear = std::all_of(marks.begin(), marks.end(), [&](float kept) {
            return std::fabs(level - kept) >= closest * span;
        });
        if (clear) {
            marks.push_back(level);
        }
    }
    std::sort(marks.begin(), marks.end());
    return marks;
}

} // namespace tactorium::minihost
