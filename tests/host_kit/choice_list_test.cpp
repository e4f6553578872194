// Reading a choice list: the value before the "=", the label after it, and every list that
// does not read refused.
#include "host_kit/choice_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tactorium::testing {
namespace {

using Entries = std::vector<std::pair<std::int32_t, std::string>>;

// The entries handed over, and whether the whole list read.
std::pair<bool, Entries> read(std::string_view list) {
    Entries entries;
    // The taker accepts each entry, so a false result here comes from the list itself and not from
    // the callback. The label is copied into a std::string, so the entries own their text once the
    // reading is over.
    const bool whole = hostkit::readChoiceList(list, [&entries](const hostkit::Choice& choice) {
        entries.emplace_back(choice.value, std::string(choice.label));
        return true;
    });
    // Entries taken before a failure are returned along with the false, which lets the refusal
    // cases check how far the reading got.
    return {whole, entries};
}

TEST(ChoiceList, ValueBeforeTheEqualsLabelAfterIt) {
    const struct {
        const char* list;
        Entries entries;
    } cases[] = {
        {"8=Eight,4=Four,1=One", {{8, "Eight"}, {4, "Four"}, {1, "One"}}},
        {"1=8", {{1, "8"}}},
        {"-1=Off,0=On", {{-1, "Off"}, {0, "On"}}},
        {"2147483647=Most,-2147483648=Least", {{2147483647, "Most"}, {-2147483648, "Least"}}},
        // Spaces and a further "=" belong to the label.
        {"8=Eight pulses,4= Four ", {{8, "Eight pulses"}, {4, " Four "}}},
        {"8=a=b", {{8, "a=b"}}},
        {"08=Eight", {{8, "Eight"}}},
    };
    for (const auto& c : cases) {
        const auto [whole, entries] = read(c.list);
        EXPECT_TRUE(whole) << c.list;
        EXPECT_EQ(entries, c.entries) << c.list;
    }
}

TEST(ChoiceList, AListThatDoesNotReadIsRefusedAtItsFirstBadEntry) {
    // The two out-of-range rows lie one step past either end of int32: 2147483648 and -2147483649.
    // A trailing comma fails only after the entry before it was handed over, while a leading one
    // fails with nothing handed over.
    const struct {
        const char* list;
        Entries before; // handed over before the bad entry
    } cases[] = {
        {"", {}},
        {",", {}},
        {"8", {}},
        {"8=", {}},
        {"=8", {}},
        {"Eight=8", {}},
        {" 8=Eight", {}},
        {"8 =Eight", {}},
        {"+8=Eight", {}},
        {"0x8=Eight", {}},
        {"8.0=Eight", {}},
        {"2147483648=Big", {}},
        {"-2147483649=Small", {}},
        {"8=Eight,", {{8, "Eight"}}},
        {",8=Eight", {}},
        {"8=Eight,,4=Four", {{8, "Eight"}}},
        {"8=Eight,Four=4", {{8, "Eight"}}},
        {"8=Eight, 4=Four", {{8, "Eight"}}},
    };
    for (const auto& c : cases) {
        const auto [whole, entries] = read(c.list);
        EXPECT_FALSE(whole) << '"' << c.list << '"';
        EXPECT_EQ(entries, c.before) << '"' << c.list << '"';
    }
}

TEST(ChoiceList, TheTakerStopsTheReading) {
    // The taker returns true at the first entry (1 < 2) and false at the second (2 < 2). The list
    // is well formed, yet the result is false, and "1=One" is not offered, so the count stays at
    // 2.
    int taken = 0;
    EXPECT_FALSE(hostkit::readChoiceList("8=Eight,4=Four,1=One",
                                         [&taken](const hostkit::Choice&) { return ++taken < 2; }));
    EXPECT_EQ(taken, 2);
}

TEST(ChoiceList, ADefaultIsAValueWrittenAsInTheList) {
    EXPECT_EQ(hostkit::readChoiceValue("4"), 4);
    EXPECT_EQ(hostkit::readChoiceValue("-12"), -12);
    // The whole text has to be the number: "1e2" and "4=4" are not cut down to their leading
    // digit. 4294967296 is 2^32, which would wrap to 0 in 32 bits, so it has to give no value.
    for (const char* text : {"", " 4", "4 ", "four", "4=4", "+4", "1e2", "4294967296"}) {
        EXPECT_EQ(hostkit::readChoiceValue(text), std::nullopt) << '"' << text << '"';
    }
}

} // namespace
} // namespace tactorium::testing
