// The --plot picture's words: its title says how the render began and what changes, and each
// lane's scale marks the levels it shows.
#include "tools/minihost/render/plot_title.h"

#include <gtest/gtest.h>

namespace tactorium::minihost::testing {
namespace {

// One stretch of 1000 samples for each tempo, laid end to end: {120, 140} gives 0 to 1000 and 1000
// to 2000. The first tempo and the first divide both lie at sample 0, where the title takes its
// start from.
RenderLog logOf(std::vector<double> tempos, std::vector<std::int32_t> divides, bool running) {
    RenderLog log;
    log.module.name = "Tactorium2";
    log.sampleRate = 48000.0;
    log.blockSize = 256;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        log.stretches.push_back(
            {i * 1000, (i + 1) * 1000, hostkit::Timeline(48000.0, tempos[i], 0.0, running)});
    }
    // Divides keep a spacing of their own, so a second one falls at 1500, inside the second
    // stretch rather than on its edge.
    for (std::size_t i = 0; i < divides.size(); ++i) {
        log.divides.push_back({i * 1500, divides[i]});
    }
    return log;
}

TEST(PlotTitle, SaysTheStartAndWhatChanges) {
    const struct {
        RenderLog log;
        // Alone decides the "changes marked" ending: the second case has it though its tempo and
        // divide only repeat, and a repeated value is not called changing.
        bool marked;
        const char* title;
    } cases[] = {
        {logOf({120.0}, {4}, true), false,
         "Tactorium2   120 bpm, divide 4, 48000 Hz, blocks of 256"},
        {logOf({120.0, 120.0}, {4, 4}, false), true,
         "Tactorium2   120 bpm, divide 4, 48000 Hz, blocks of 256, transport stopped; changes "
         "marked"},
        {logOf({120.0, 140.0}, {4}, true), true,
         "Tactorium2   120 bpm at the start, then changing, divide 4, 48000 Hz, blocks of 256; "
         "changes marked"},
        {logOf({90.5}, {4, 8}, true), true,
         "Tactorium2   90.5 bpm, divide 4 at the start, then changing, 48000 Hz, blocks of 256; "
         "changes marked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plotTitle(c.log, c.marked), c.title);
    }
}

// Holds each level for 100 samples, so {12, 14} steps once, at sample 100.
PlotTrace traceOf(std::vector<float> levels) {
    PlotTrace trace;
    for (float level : levels) {
        const std::vector<float> held(100, level);
        trace.append(held.data(), held.size());
    }
    return trace;
}

TEST(PlotTitle, TheScaleMarksEachLevelShownWhileTheMarksStayApart) {
    const struct {
        std::vector<float> levels;
        // Ascending, each level once, with 0 present even when the trace never reaches it.
        std::vector<float> marks;
    } cases[] = {
        {{12.0f}, {0.0f, 12.0f}},
        {{12.0f, 14.0f}, {0.0f, 12.0f, 14.0f}},
        {{0.5f, 0.0f, 0.5f}, {0.0f, 0.5f}},
        {{1.0f, 0.0f}, {0.0f, 1.0f}},
        {{0.0f}, {0.0f}},
        // 13.9 lies too close to 14 for a mark of its own; 7 does not.
        {{12.0f, 13.9f, 14.0f, 7.0f}, {0.0f, 7.0f, 12.0f, 14.0f}},
        {{-2.0f, 2.0f}, {-2.0f, 0.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        // The 0.08 is no distance in levels: 13.9 and 14 lie 0.1 apart and still share one mark,
        // the higher.
        EXPECT_EQ(scaleMarks(traceOf(c.levels), 0.08), c.marks);
    }
}

} // namespace
} // namespace tactorium::minihost::testing
