#include "tools/minihost/render/plot_labels.h"
#include "tools/minihost/render/plot_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace tactorium::minihost::testing {
namespace {

TEST(MinihostPlotLabels, ALabelIsPlacedOnlyWhereItKeepsItsGap) {
    LabelRow row(6.0);
    EXPECT_TRUE(row.place({100.0, 180.0}));  // "bar 2  (beat 4)"
    EXPECT_FALSE(row.place({150.0, 160.0})); // a beat number under it
    EXPECT_FALSE(row.place({185.0, 195.0})); // closer than the gap
    EXPECT_TRUE(row.place({186.0, 196.0}));  // just clear of it
    EXPECT_FALSE(row.place({90.0, 200.0}));  // spanning both
    EXPECT_TRUE(row.place({0.0, 94.0}));     // clear on the left
}

TEST(MinihostPlotLabels, LabelsThatMustShowStackIntoTheFirstRowWhereTheyFit) {
    const std::vector<LabelSpan> labels = {
        {100.0, 160.0}, {110.0, 150.0}, {120.0, 140.0}, {170.0, 200.0}, {400.0, 450.0}};
    EXPECT_EQ(stackLabels(labels, 6.0), (std::vector<std::size_t>{0, 1, 2, 0, 0}));
}

// Few changes: a vertex pair at each, exactly where it lies.
TEST(MinihostPlotTrace, TheOutlineStepsAtEveryChangeItCanShow) {
    PlotTrace trace;
    const float samples[] = {0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f};
    trace.append(samples, std::size(samples));
    const auto outline = stepOutline(
        trace, [](double sample) { return sample * 10.0; }, [](float level) { return -level; });
    const std::vector<std::pair<double, double>> expected = {
        {0.0, 0.0}, {20.0, 0.0}, {20.0, -0.5}, {50.0, -0.5}, {50.0, 0.0}, {60.0, 0.0}};
    ASSERT_EQ(outline.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outline[i].x, expected[i].first) << i;
        EXPECT_EQ(outline[i].y, expected[i].second) << i;
    }
}

// Many changes to a pixel: the outline grows with the picture's width, not with the changes,
// and still reaches both levels in every column.
TEST(MinihostPlotTrace, TheOutlineOfManyChangesHasAFewVerticesAColumn) {
    constexpr std::size_t columns = 100;
    constexpr std::size_t perColumn = 1000;
    std::vector<float> samples(columns * perColumn);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = i % 2 == 0 ? 0.5f : 0.0f;
    }
    PlotTrace trace;
    trace.append(samples.data(), samples.size());
    const auto outline = stepOutline(
        trace, [](double sample) { return sample / perColumn; },
        [](float level) { return -static_cast<double>(level); });
    EXPECT_LE(outline.size(), 4 * columns + 2);
    for (std::size_t column = 1; column < columns; ++column) {
        bool high = false;
        bool low = false;
        for (const PathPoint& point : outline) {
            if (std::floor(point.x) == static_cast<double>(column)) {
                high = high || point.y == -0.5;
                low = low || point.y == 0.0;
            }
        }
        EXPECT_TRUE(high && low) << column;
    }
}

// A trace of far more changes than the picture has columns, kept block by block as a render
// keeps it: its steps stay bounded, and every column still reaches both levels, as the whole
// trace does.
TEST(MinihostPlotTrace, ATraceOfManyChangesKeepsWhatThePictureShowsInBoundedMemory) {
    constexpr std::size_t columns = 1600;
    constexpr std::size_t perColumn = 640;
    constexpr std::size_t block = 512;
    std::vector<float> samples(columns * perColumn);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i / 3) % 2 == 0 ? 0.5f : 0.0f;
    }
    PlotTrace trace;
    std::size_t mostSteps = 0;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        trace.append(samples.data() + at, std::min(block, samples.size() - at));
        mostSteps = std::max(mostSteps, trace.getSteps().size());
    }
    EXPECT_EQ(trace.getLength(), samples.size());
    EXPECT_LT(mostSteps, samples.size() / 4);
    const auto outline = stepOutline(
        trace, [](double sample) { return sample / perColumn; },
        [](float level) { return -static_cast<double>(level); });
    std::vector<int> reached(columns, 0);
    for (const PathPoint& point : outline) {
        const auto column = static_cast<std::size_t>(std::floor(point.x));
        if (column < columns) {
            reached[column] |= point.y == -0.5 ? 1 : point.y == 0.0 ? 2 : 0;
        }
    }
    for (std::size_t column = 0; column < columns; ++column) {
        EXPECT_EQ(reached[column], 3) << column;
    }
}

} // namespace
} // namespace tactorium::minihost::testing
