#include "tools/minihost/render/schedule.h"
#include "tools/minihost/render/transport_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // A byte-order mark, as an editor may write one, is no part of the first line.
    Schedule marked;
    ASSERT_TRUE(addScript("\xEF\xBB\xBF"
                          "8:tempo=140\n",
                          "scene.txt", marked, error))
        << error;
    EXPECT_EQ(marked.getChanges().at(0).text, "scene.txt:1: 8:tempo=140");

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
        EXPECT_EQ(error.rfind(saying, 0), 0u) << error;
    }
    Schedule ignored;
    const std::string longChange = "8:" + std::string(1000, 'x');
    EXPECT_FALSE(addScript(longChange, "scene.txt", ignored, error));
    EXPECT_EQ(error, "scene.txt:1: 8:" + std::string(58, 'x') + "...: unknown change '" +
                         std::string(60, 'x') +
                         "...' (tempo=BPM, divide=N, stop, start, jump=BEAT)");
    EXPECT_FALSE(addScript("8:stop\n" + std::string(maxScriptLine + 1, ' ') + "\n", "scene.txt",
                           ignored, error));
    EXPECT_EQ(error, "scene.txt:2: the line is longer than 4096 bytes");

    // Changes run together on one --at: the message names the part that is not a number.
    EXPECT_FALSE(parseChange("8:tempo=100,9:stop", "--at", error));
    EXPECT_EQ(error, "--at 8:tempo=100,9:stop: tempo '100,9:stop' is not a number; give each "
                     "change its own --at, or a line of its own in a --script");
}

// Changes written for one beat happen at one sample, in the order given, whatever the ones
// before them do to the count: a jump back, then a start, is one moment, not a start when the
// count comes round to the beat again.
TEST(MinihostTransportPlan, ChangesForOneBeatHappenTogether) {
    const hostkit::Timeline stopped(44100.0, 120.0, 3.3, false);
    const RenderLength length{std::nullopt, 8.0};
    for (const auto& order : {std::vector<std::string>{"3.9:jump=0", "3.9:start"},
                              std::vector<std::string>{"3.9:start", "3.9:jump=0"}}) {
        SCOPED_TRACE(order[0]);
        Schedule schedule;
        std::string error;
        for (const std::string& text : order) {
            schedule.add(*parseChange(text, "--at", error));
        }
        const TransportPlan plan = planTransport(stopped, 4, schedule, length);
        ASSERT_EQ(plan.changes.size(), 2u);
        ASSERT_TRUE(plan.changes[0].sample && plan.changes[1].sample);
        EXPECT_EQ(*plan.changes[0].sample, 13230u); // 0.6 beats at 120 bpm
        EXPECT_EQ(*plan.changes[1].sample, 13230u);
        EXPECT_TRUE(plan.changes[1].timeline.getRunning());
        EXPECT_EQ(plan.changes[1].timeline.beatAt(13230), 0.0);
        EXPECT_TRUE(plan.warnings().empty()) << plan.warnings()[0];
    }
}

// A render of whole bars, and a change on a bar line, land on the first sample at or after their
// beat, exactly: 4 beats at 225 bpm and 44100 Hz are 47040 samples, where the float sum of the
// beats per sample reaches beat 4 only at 47041, and a WAV made to loop then ended on the next
// bar's pulse. Integer rates and tempos, so that the exact answer is whole-number arithmetic.
TEST(MinihostTransportPlan, AnEndOrAChangeOnABeatIsItsFirstSampleExactly) {
    const std::int64_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
    const std::int64_t tempos[] = {1,   7,   33,  60,  90,  96,  120, 125, 128, 140, 144, 175, 180,
                                   200, 225, 240, 250, 300, 320, 375, 450, 480, 625, 960, 999};
    const std::int64_t barCounts[] = {1, 2, 3, 5, 16, 64};
    for (const std::int64_t rate : rates) {
        for (const std::int64_t tempo : tempos) {
            for (const std::int64_t bars : barCounts) {
                const std::int64_t beatSamples = 60 * rate;
                const std::int64_t end = (bars * 4 * beatSamples + tempo - 1) / tempo;
                if (end / rate > 86400) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(tempo) + " bpm, " +
                             std::to_string(bars) + " bars");
                const hostkit::Timeline timeline(static_cast<double>(rate),
                                                 static_cast<double>(tempo), 0.0, true);
                const RenderLength length{std::nullopt, static_cast<double>(bars) * 4.0};
                Schedule schedule;
                std::string error;
                const std::string bar = std::to_string(bars * 4 - 4);
                schedule.add(*parseChange(bar + ":stop", "--at", error));
                const TransportPlan plan = planTransport(timeline, 4, schedule, length);
                EXPECT_EQ(plan.samples, static_cast<std::uint64_t>(end));
                ASSERT_TRUE(plan.changes[0].sample);
                EXPECT_EQ(
                    *plan.changes[0].sample,
                    static_cast<std::uint64_t>(((bars - 1) * 4 * beatSamples + tempo - 1) / tempo));
            }
        }
    }
}

} // namespace
} // namespace tactorium::minihost::testing
