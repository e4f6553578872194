/*
 * Holds a run's recorded edges against its segments by plain scans that keep no state and end at
 * the first beat that fails.
 */
#include "tools/minihost/pulse_grid.h"

#include "tools/minihost/number_text.h"

#include <algorithm>
#include <cmath>

namespace minihost {

std::string pulseGridProblem(const std::vector<Segment>& segments, const std::vector<Edge>& edges,
                             double settleBeats) {
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Segment& segment = segments[s];
        if (!segment.checked || !segment.running || segment.divide <= 0) {
            continue;
        }
        // Half a pulse, in beats: at a divide of 4 it is 0.125, so beat 8 owns the edges from
        // 7.875 up to, but not including, 8.875, and no edge of a segment counts for two beats.
        const double early = 0.5 / segment.divide;
        for (double beat = std::ceil(segment.startBeat + settleBeats);
             beat + 1.0 <= segment.endBeat; beat += 1.0) {
            long count = 0;
            for (const Edge& edge : edges) {
                count +=
                    edge.segment == s && edge.beat >= beat - early && edge.beat < beat + 1.0 - early
                        ? 1
                        : 0;
            }
            if (count != segment.divide) {
                return "beat " + formatDouble(beat) + " held " + std::to_string(count) +
                       " pulses, not " + std::to_string(segment.divide);
            }
        }
    }
    return "";
}

double longestSilence(const std::vector<Edge>& edges) {
    double longest = 0.0;
    // Needs the edges in order of beat; fewer than two give 0.
    for (std::size_t i = 1; i < edges.size(); ++i) {
        longest = std::max(longest, edges[i].beat - edges[i - 1].beat);
    }
    return longest;
}

} // namespace minihost
