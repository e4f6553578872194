/*
 * Checks how timed changes are read and kept. Single changes go through parseChange and whole
 * scripts through addScript, and both end in a Schedule whose getChanges order is compared.
 * Failures are judged by their message, which opens with the source given by the caller, such as
 * "--at", or "scene.txt:2" with the line added. The tests share no state.
 */
#include "tools/minihost/render/schedule.h"

#include <gtest/gtest.h>

namespace tactorium::minihost::testing {
namespace {

TEST(MinihostSchedule, ChangesParseAndKeepBeatOrder) {
    struct Case {
        const char* text;
        double beat;
        ScheduledChange::Kind kind;
        double value;
    };
    // Beats are listed out of order, so the sorted order expected below has to come from the
    // schedule. A stop or start carries no value and reads as 0.
    const Case cases[] = {
        {"16:tempo=140", 16.0, ScheduledChange::Kind::Tempo, 140.0},
        {"2.5:divide=8", 2.5, ScheduledChange::Kind::Divide, 8.0},
        {"8:stop", 8.0, ScheduledChange::Kind::Stop, 0.0},
        {"12:start", 12.0, ScheduledChange::Kind::Start, 0.0},
        {"-1:jump=-0.25", -1.0, ScheduledChange::Kind::Jump, -0.25},
    };
    Schedule schedule;
    for (const Case& c : cases) {
        std::string error;
        const auto change = parseChange(c.text, "--at", error);
        ASSERT_TRUE(change) << c.text << ": " << error;
        EXPECT_EQ(change->beat, c.beat);
        EXPECT_EQ(change->kind, c.kind);
        EXPECT_EQ(change->value, c.value);
        schedule.add(*change);
    }
    std::string error;
    // Added last, when 12 and 16 are already held, this must land behind the stop at 8 and not at
    // the end.
    schedule.add(*parseChange("8:tempo=90", "--at", error));
    std::vector<double> beats;
    for (const ScheduledChange& change : schedule.getChanges()) {
        beats.push_back(change.beat);
    }
    EXPECT_EQ(beats, (std::vector<double>{-1.0, 2.5, 8.0, 8.0, 12.0, 16.0}));
    // Two changes at one beat stay in the order given.
    EXPECT_EQ(schedule.getChanges()[2].kind, ScheduledChange::Kind::Stop);
    EXPECT_EQ(schedule.getChanges()[3].kind, ScheduledChange::Kind::Tempo);
}

TEST(MinihostSchedule, AScriptHoldsOneChangeALineWithComments) {
    Schedule schedule;
    std::string error;
    ASSERT_TRUE(addScript("# a tempo ramp\n8:tempo=140\n\n  16:stop   # held\r\n4:divide=8",
                          "scene.txt", schedule, error))
        << error;
    ASSERT_EQ(schedule.getChanges().size(), 3u);
    EXPECT_EQ(schedule.getChanges()[0].text, "scene.txt:5: 4:divide=8");
    EXPECT_EQ(schedule.getChanges()[2].kind, ScheduledChange::Kind::Stop);

    const std::pair<const char*, const char*> bad[] = {
        {"8:stop\n9:tempo=fast\n", "scene.txt:2: 9:tempo=fast: tempo 'fast' is not a number"},
        {"8:stop,9:start", "scene.txt:1: 8:stop,9:start: unknown change 'stop,9:start'"},
        {"x:stop", "scene.txt:1: x:stop: the beat 'x' is not a number"},
        // Bytes that are not text are shown by their codes, a long line cut short.
        {"8:st\x01op\xff", "scene.txt:1: 8:st\\x01op\\xff: unknown change 'st\\x01op\\xff'"},
        {"8:\xc3\xa9t\xc3\xa9",
         "scene.txt:1: 8:\xc3\xa9t\xc3\xa9: unknown change '\xc3\xa9t\xc3\xa9'"},
    };
    for (const auto& [text, saying] : bad) {
        Schedule ignored;
        EXPECT_FALSE(addScript(text, "scene.txt", ignored, error));
        // Searching backwards from position 0 can match only at the start, so each saying is a
        // prefix and the message may run on after it.
        EXPECT_EQ(error.rfind(saying, 0), 0u) << error;
    }
    Schedule ignored;
    const std::string longChange = "8:" + std::string(1000, 'x');
    EXPECT_FALSE(addScript(longChange, "scene.txt", ignored, error));
    // Both quotations are cut at 60 characters: "8:" and 58 x's for the change, 60 x's for its
    // unknown part.
    EXPECT_EQ(error, "scene.txt:1: 8:" + std::string(58, 'x') + "...: unknown change '" +
                         std::string(60, 'x') +
                         "...' (tempo=BPM, divide=N, stop, start, jump=BEAT)");
    // One byte over the limit, and only spaces: length is refused even where the line would
    // otherwise be blank.
    EXPECT_FALSE(addScript("8:stop\n" + std::string(maxScriptLine + 1, ' ') + "\n", "scene.txt",
                           ignored, error));
    EXPECT_EQ(error, "scene.txt:2: the line is longer than 4096 bytes");

    // Changes run together on one --at: the message names the part that is not a number.
    EXPECT_FALSE(parseChange("8:tempo=100,9:stop", "--at", error));
    EXPECT_EQ(error, "--at 8:tempo=100,9:stop: tempo '100,9:stop' is not a number; give each "
                     "change its own --at, or a line of its own in a --script");
}

} // namespace
} // namespace tactorium::minihost::testing
