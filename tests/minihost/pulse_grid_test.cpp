// The pulse grid on made-up runs at 120 bpm and 44100 Hz: what it counts from a segment's
// first sample, which pulses it measures, what it forgives at a segment's ends, and what it
// says about the first thing that is off.
#include "tools/minihost/validate/pulse_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tactorium::minihost::testing {
namespace {

// 120 bpm is 2 beats a second, so a beat takes 44100 / 2 = 22050 samples. A half pulse at divide 4
// is 0.125 beat, or 2756.25 samples, which the messages below show as 2756.2.
constexpr double sample = 1.0 / 22050.0; // a sample at 120 bpm and 44100 Hz, in beats

// A run at divide 4: its segments and changes, each change kept in time order whatever order
// a case adds it in. The elapsed count is the host's beat until a seek moves the beat.
struct PulseRun {
    std::vector<Segment> segments;
    std::vector<PulseChange> changes;
    // Added to a beat to give its elapsed count. After seek(4.1, 10.2) it is -6.1, so beat 10.2
    // has the elapsed count 4.1 and time runs on without a jump.
    double elapsedOverBeat = 0.0;

    // The builder calls chain, and their order matters: a segment or change takes the offset in
    // force when it is added, so seek belongs between what comes before the move and what comes
    // after.
    PulseRun& segment(double from, double to, bool running = true, bool checked = true) {
        segments.push_back({from, to, 4, running, checked, from + elapsedOverBeat, sample});
        return *this;
    }
    // The host's position moves from beat `at` to beat `to`.
    PulseRun& seek(double at, double to) {
        elapsedOverBeat += at - to;
        return *this;
    }
    // The last argument is the index of the segment the change belongs to, counted in the order
    // the segments were added.
    PulseRun& change(double beat, bool rising, std::size_t in) {
        changes.push_back({beat, beat + elapsedOverBeat, sample, rising, in});
        // Sorted by elapsed count and not by beat, since a seek can take the beat backwards while
        // time goes on. Changes with equal counts have no promised order.
        std::sort(changes.begin(), changes.end(),
                  [](const PulseChange& a, const PulseChange& b) { return a.elapsed < b.elapsed; });
        return *this;
    }
    // Divide 4's square wave from beat `from` to `to`, each change `late` beats late.
    PulseRun& square(double from, double to, std::size_t in, double late = 0.0) {
        // The end is exclusive and is tested before the delay is added, so lateness never alters
        // the count: 0 to 8 gives 32 pulses. Steps of 0.25 and 0.125 are exact in binary, so beats
        // from a start such as 0 or 3.5 gather no rounding error.
        for (double beat = from; beat < to; beat += 0.25) {
            change(beat + late, true, in);
            change(beat + 0.125 + late, false, in);
        }
        return *this;
    }
    // Matches the beat exactly, so pass a value the builder produced exactly, such as 3.5.
    // Removing a whole pulse takes two calls, one for each edge; a beat that matches nothing
    // leaves the run as it was.
    PulseRun& without(double beat) {
        std::erase_if(changes, [beat](const PulseChange& c) { return c.beat == beat; });
        return *this;
    }
};

TEST(PulseGrid, FindsTheFirstProblemFromEachSegmentsStart) {
    struct Case {
        const char* name;
        PulseRun run;
        // Beats skipped at a segment's start. From 0.5 with 2 to settle, checking could begin at
        // 2.5 but waits for whole beat 3, leaving (8 - 3) * 4 = 20 grid pulses; the case removes
        // one, hence 19.
        double settleBeats;
        // Empty when the run must pass; otherwise the whole message, compared exactly, number
        // formatting included.
        std::string problem;
    };
    // Grid points lie at multiples of 0.25 beat. From 3.3 to 8 the first is 3.5, giving 4.5 * 4 =
    // 18, and the partial pulse at the start makes 19. Pulses 0.15 beat late are past the half
    // pulse of 0.125: the one at 2.9 is nearer to 3 than to 2.75, so beat 2 keeps 3 although the
    // total is still 32. The stopped clock's pulse from 3.0 to 3.2 lasts 0.2 * 22050 = 4410
    // samples.
    const Case cases[] = {
        {"on the grid", PulseRun().segment(0.0, 8.0).square(0.0, 8.0, 0), 0.0, ""},
        {"a sample late", PulseRun().segment(0.0, 8.0).square(0.0, 8.0, 0, sample), 0.0, ""},
        {"a missing pulse",
         PulseRun().segment(0.0, 8.0).square(0.0, 8.0, 0).without(3.5).without(3.625), 0.0,
         "from beat 0 to 8: 31 pulses where the grid has 32"},
        {"a partial pulse at a start in the middle of a pulse, then the grid",
         PulseRun()
             .segment(3.3, 8.0)
             .change(3.3, true, 0)
             .change(3.3 + 2 * sample, false, 0)
             .square(3.5, 8.0, 0),
         0.0, "from beat 3.3 to 8: 19 pulses where the grid has 18"},
        {"a pulse of 2 samples that keeps the count",
         PulseRun()
             .segment(0.0, 8.0)
             .square(0.0, 8.0, 0)
             .without(2.125)
             .change(2.0 + 2 * sample, false, 0),
         0.0, "a pulse of 2.0 samples at beat 2, where the grid's half pulse is 2756.2"},
        {"a gap of 2 samples that keeps the count",
         PulseRun()
             .segment(0.0, 8.0)
             .square(0.0, 8.0, 0)
             .without(2.25)
             .change(2.125 + 2 * sample, true, 0),
         0.0, "a gap of 2.0 samples at beat 2.125, where the grid's half pulse is 2756.2"},
        {"the pulse cut by a seek and the gap from it to the grid are the change's own",
         PulseRun()
             .segment(0.0, 4.1)
             .square(0.0, 4.0, 0)
             .change(4.0, true, 0)
             .seek(4.1, 10.2)
             .segment(10.2, 14.0)
             .change(10.2, false, 1)
             .square(10.25, 14.0, 1),
         0.0, ""},
        {"a point less than a sample before the start may have its edge at the start",
         PulseRun().segment(2.0 + 0.5 * sample, 6.0).square(2.0 + 0.5 * sample, 6.0, 0), 0.0, ""},
        {"a point more than a sample before the start may not",
         PulseRun().segment(2.0 + 2 * sample, 6.0).square(2.0 + 2 * sample, 6.0, 0), 0.0,
         "from beat 2.000090702947846 to 6: 16 pulses where the grid has 15"},
        {"a point within half a pulse before the end may have its edge after it",
         PulseRun().segment(0.0, 7.8).square(0.0, 7.75, 0), 0.0, ""},
        {"the right count more than half a pulse off the grid",
         PulseRun().segment(0.0, 8.0).square(0.0, 2.0, 0).square(2.0, 8.0, 0, 0.15), 0.0,
         "beat 2 held 3 pulses, not 4"},
        {"settling beats are not checked",
         PulseRun().segment(0.0, 8.0).square(0.0, 8.0, 0).without(1.5).without(1.625), 2.0, ""},
        {"after settling, from the next whole beat",
         PulseRun().segment(0.5, 8.0).square(0.5, 8.0, 0).without(3.5).without(3.625), 2.0,
         "from beat 3 to 8: 19 pulses where the grid has 20"},
        {"a stopped clock at its tempo", PulseRun().segment(0.0, 8.0, false).square(0.0, 8.0, 0),
         0.0, ""},
        {"a stopped clock that holds a pulse too long",
         PulseRun()
             .segment(0.0, 8.0, false)
             .square(0.0, 8.0, 0)
             .without(3.125)
             .change(3.2, false, 0),
         0.0,
         "a pulse of 4410.0 samples while stopped, 3.000 beats into the run, where the grid's "
         "half pulse is 2756.2"},
        {"an unchecked segment is not checked",
         PulseRun().segment(0.0, 8.0, true, false).square(0.0, 8.0, 0).without(3.5), 0.0, ""},
        {"edges count only in their own segment",
         PulseRun()
             .segment(0.0, 4.0)
             .square(0.0, 3.75, 0)
             .segment(4.0, 8.0, true, false)
             .change(3.75, true, 1)
             .change(3.875, false, 1)
             .square(4.0, 8.0, 1),
         0.0, "from beat 0 to 4: 15 pulses where the grid has 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pulseGridProblem(c.run.segments, c.run.changes, c.settleBeats), c.problem);
    }
}

TEST(PulseGrid, LongestSilenceIsTheWidestGapBetweenRisingEdges) {
    // A silence needs two rising edges, so an empty run and a single edge both give 0.
    EXPECT_EQ(longestSilence({}), 0.0);
    EXPECT_EQ(longestSilence(PulseRun().change(3.0, true, 0).changes), 0.0);
    const PulseRun run = PulseRun()
                             .change(0.0, true, 0)
                             .change(0.25, true, 0)
                             .change(1.0, false, 0)
                             .change(1.75, true, 0);
    // The rising edges at 0.25 and 1.75 are 1.5 apart. The falling edge at 1.0 does not split the
    // gap; if it did, the widest would be 0.75.
    EXPECT_EQ(longestSilence(run.changes), 1.5);
}

} // namespace
} // namespace tactorium::minihost::testing
