/*
 * Checks how a list of choices given as text is read and how a control value is then matched to
 * one of them. Each test reads a list and its default into a new object, and the other calls are
 * made only after read() has returned true.
 */
#include "adapters/lv2/divide_choices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tactorium::testing {
namespace {

constexpr char clockChoices[] = "64=64,32=32,24=24,16=16,12=12,8=8,4=4,3=3,2=2,1=1";

TEST(DivideChoices, TheNearestChoiceForAnyControlValue) {
    lv2::DivideChoices choices;
    ASSERT_TRUE(choices.read(clockChoices, "4"));
    EXPECT_EQ(choices.size(), 10u);
    // Ties go to the choice listed first: 6.0 is 2 away from both 8 and 4 and gives 8, and 20.0
    // gives 24, not 16. NaN is near nothing, so the default 4 is expected.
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

TEST(DivideChoices, ValuesAreTheNumbersBeforeTheLabels) {
    lv2::DivideChoices choices;
    ASSERT_TRUE(choices.read("8=Eight,2=Two", "2"));
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].value, 8);
    EXPECT_EQ(choices[0].label, "Eight");
    EXPECT_EQ(choices.getDefaultValue(), 2);
    EXPECT_EQ(choices.nearest(6.0), 8);
    EXPECT_EQ(choices.nearest(3.0), 2);
    // The default must name a value; a label of the list does not count.
    EXPECT_FALSE(choices.read("8=Eight,2=Two", "Two"));
}

TEST(DivideChoices, AListThatDoesNotReadIsRefused) {
    // The last list is well formed and holds its default, so its 33 entries are the reason to
    // refuse it.
    const struct {
        const char* list;
        const char* defaultText;
    } cases[] = {
        {"", "4"},
        {"4=4,x=8", "4"},
        {"4=4,8", "4"},
        {"4=4,8=", "4"},
        {"4=4,8=8", "5"},
        {"4=4", "four"},
        {nullptr, "4"},
        {"4=4", nullptr},
        {"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9,10=10,11=11,12=12,13=13,14=14,15=15,16=16,17=17,"
         "18=18,19=19,20=20,21=21,22=22,23=23,24=24,25=25,26=26,27=27,28=28,29=29,30=30,31=31,"
         "32=32,33=33",
         "4"},
    };
    for (const auto& c : cases) {
        lv2::DivideChoices choices;
        EXPECT_FALSE(choices.read(c.list, c.defaultText))
            << (c.list ? c.list : "null") << " / " << (c.defaultText ? c.defaultText : "null");
    }
}

} // namespace
} // namespace tactorium::testing
