#include "tools/minihost/plot_labels.h"

#include <gtest/gtest.h>

namespace minihost::testing {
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

} // namespace
} // namespace minihost::testing
