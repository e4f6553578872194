/*
 * Checks that a list of choices, once read with its default, maps a control value to the closest
 * number listed, and that a malformed list or default is refused.
 */
#include "adapters/lv2/divide_choices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tactorium::lv2 {
namespace {

// The descending order decides ties: 6 lies 2 from both 8 and 4 and gives 8, listed earlier.
constexpr char clockChoices[] = "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1";

TEST(DivideChoices, TheNearestChoiceForAnyControlValue) {
    DivideChoices choices;
    ASSERT_TRUE(choices.read(clockChoices, "4"));
    EXPECT_EQ(choices.size(), 10u);
    // NaN is near to nothing, so it gives the default, 4.
    const struct {
        double value;
        std::int32_t nearest;
    } cases[] = {
        {4.0, 4},       {24.0, 24}, {5.0, 4},   {6.0, 8},     {7.0, 8}, {20.0, 24},
        {10.0, 12},     {0.0, 1},   {-3.0, 1},  {1000.0, 64}, {2.4, 2}, {INFINITY, 64},
        {-INFINITY, 1}, {NAN, 4},   {48.0, 64}, // as near to 32 as to 64: the one listed first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choices.nearest(c.value), c.nearest) << c.value;
    }
}

TEST(DivideChoices, AListThatDoesNotReadIsRefused) {
    // A default of 5 is a number, but not one of the choices 4 and 8.
    const struct {
        const char* list;
        const char* defaultText;
    } cases[] = {
        {"", "4"},        {"4=4,x=8", "4"}, {"4=4,8", "4"}, {"4=4,8=", "4"},
        {"4=4,8=8", "5"}, {"4=4", "four"},  {nullptr, "4"}, {"4=4", nullptr},
    };
    for (const auto& c : cases) {
        DivideChoices choices;
        // Null is replaced by a word because streaming a null char pointer is undefined.
        EXPECT_FALSE(choices.read(c.list, c.defaultText))
            << (c.list ? c.list : "null") << " / " << (c.defaultText ? c.defaultText : "null");
    }
}

} // namespace
} // namespace tactorium::lv2
