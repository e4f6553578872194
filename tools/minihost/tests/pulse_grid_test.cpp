// The pulse grid on made-up runs: which beats it checks, how it counts an edge near a beat's
// border, and what it says about the first beat that is off.
#include "tools/minihost/pulse_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace minihost::testing {
namespace {

// Edges at every pulse of `divide` from beat `from` to beat `to`, in segment 0, each moved by
// `late` beats.
std::vector<Edge> grid(std::int32_t divide, double from, double to, double late = 0.0) {
    std::vector<Edge> edges;
    for (double beat = from; beat < to; beat += 1.0 / divide) {
        edges.push_back({beat + late, 0});
    }
    return edges;
}

std::vector<Edge> without(std::vector<Edge> edges, double beat) {
    std::erase_if(edges, [beat](const Edge& edge) { return edge.beat == beat; });
    return edges;
}

std::vector<Edge> with(std::vector<Edge> edges, Edge extra) {
    edges.push_back(extra);
    return edges;
}

const Segment running0to8{0.0, 8.0, 4, true, true};

TEST(PulseGrid, FindsTheFirstBeatThatDoesNotHoldTheDivide) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        std::vector<Edge> edges;
        double settleBeats;
        std::string problem;
    };
    const double sample = 1.0 / 22050.0; // a sample at 120 bpm and 44100 Hz, in beats
    const Case cases[] = {
        {"on the grid", {running0to8}, grid(4, 0.0, 8.0), 1.0, ""},
        {"a sample late", {running0to8}, grid(4, 0.0, 8.0, sample), 1.0, ""},
        {"just under half a pulse early", {running0to8}, grid(4, 0.0, 8.0, -0.124), 1.0, ""},
        {"more than half a pulse early counts in the beat before",
         {running0to8},
         with(without(grid(4, 0.0, 8.0), 3.0), {2.874, 0}),
         1.0,
         "beat 2 held 5 pulses, not 4"},
        {"a missing edge",
         {running0to8},
         without(grid(4, 0.0, 8.0), 3.5),
         1.0,
         "beat 3 held 3 pulses, not 4"},
        {"an extra edge",
         {running0to8},
         with(grid(4, 0.0, 8.0), {5.6, 0}),
         1.0,
         "beat 5 held 5 pulses, not 4"},
        {"settling beats are not checked", {running0to8}, without(grid(4, 0.0, 8.0), 1.5), 2.0, ""},
        {"settling counts from the segment's start",
         {{0.5, 8.0, 4, true, true}},
         without(grid(4, 0.0, 8.0), 1.5),
         1.0,
         ""},
        {"a last beat cut short is not checked",
         {{0.0, 7.9, 4, true, true}},
         without(grid(4, 0.0, 8.0), 7.5),
         1.0,
         ""},
        {"a stopped segment is not checked", {{0.0, 8.0, 4, false, true}}, {}, 1.0, ""},
        {"an unchecked segment is not checked", {{0.0, 8.0, 4, true, false}}, {}, 1.0, ""},
        {"edges count only in their own segment",
         {running0to8, {0.0, 8.0, 4, true, false}},
         with(without(grid(4, 0.0, 8.0), 2.25), {2.25, 1}),
         1.0,
         "beat 2 held 3 pulses, not 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pulseGridProblem(c.segments, c.edges, c.settleBeats), c.problem);
    }
}

TEST(PulseGrid, LongestSilenceIsTheWidestGapBetweenEdges) {
    EXPECT_EQ(longestSilence({}), 0.0);
    EXPECT_EQ(longestSilence({{3.0, 0}}), 0.0);
    EXPECT_EQ(longestSilence({{0.0, 0}, {0.25, 0}, {1.75, 0}, {2.0, 0}}), 1.5);
}

} // namespace
} // namespace minihost::testing
