// The pulse grid of a run: whether every whole beat of every running segment holds exactly
// the segment's divide in rising edges of "Pulse Out", once the lock has had time to settle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace minihost {

// A stretch of a run between discontinuities (a seek, a divide change, a start or a stop), in
// host beats. An unchecked one is left out of the grid.
struct Segment {
    double startBeat = 0.0;
    double endBeat = 0.0;
    std::int32_t divide = 0;
    bool running = false;
    bool checked = true;
};

// A rising edge of "Pulse Out": the host's beat at its sample, and the segment it fell in.
struct Edge {
    double beat = 0.0;
    std::size_t segment = 0;
};

// Empty when, in every checked running segment, each whole beat from `settleBeats` after the
// segment's start up to its end holds exactly the segment's divide in edges; otherwise the
// first beat that does not, in words. A beat's window starts half a pulse early, since a
// locked edge may lie up to a sample after its point of the grid.
std::string pulseGridProblem(const std::vector<Segment>& segments, const std::vector<Edge>& edges,
                             double settleBeats);

// The longest stretch between two edges, in host beats, for a run without seeks.
double longestSilence(const std::vector<Edge>& edges);

} // namespace minihost
