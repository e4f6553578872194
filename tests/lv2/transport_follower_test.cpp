#include "adapters/lv2/transport_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr double rate = 48000.0;
constexpr double beatsPerSampleAt120 = 120.0 / (60.0 * rate);

lv2::PositionFields position(double bar, double barBeat, double bpm, double speed) {
    lv2::PositionFields fields;
    fields.hasBar = fields.hasBarBeat = fields.hasBeatsPerBar = true;
    fields.hasBeatsPerMinute = fields.hasSpeed = true;
    fields.bar = bar;
    fields.barBeat = barBeat;
    fields.beatsPerBar = 4.0;
    fields.beatsPerMinute = bpm;
    fields.speed = speed;
    return fields;
}

// A song as a host's tempo map has it: the beat (quarter note) at every frame, and meters
// that start at bar lines.
struct Meter {
    double firstBeat; // in quarters
    double firstBar;
    double beatsPerBar;
    double beatUnit;
};

struct Song {
    std::function<double(double frame)> beatAt;
    double bpm = 120.0; // what the host says, ramps or not
    std::vector<Meter> meters{{0.0, 0.0, 4.0, 4.0}};
    // Ardour gives a bar's whole beats in the meter's unit and their fraction in quarters.
    bool fractionInQuarters = true;

    // The message a host that rounds like Ardour sends at `frame`: the beat in the meter's
    // unit to the nearest 1/1920, as a float, the bar as a whole number, the frame exact.
    lv2::PositionFields message(double frame, double speed = 1.0) const {
        const double beat = beatAt(frame);
        const Meter* meter = &meters.front();
        for (const Meter& m : meters) {
            if (m.firstBeat <= beat) {
                meter = &m;
            }
        }
        const double units = (beat - meter->firstBeat) * meter->beatUnit / 4.0;
        const double ticks = std::round(units * 1920.0);
        const double inSection = std::floor(ticks / (1920.0 * meter->beatsPerBar));
        lv2::PositionFields p =
            position(meter->firstBar + inSection,
                     static_cast<float>((ticks - inSection * 1920.0 * meter->beatsPerBar) / 1920.0),
                     bpm, speed);
        if (fractionInQuarters) {
            const double whole = std::floor(p.barBeat);
            p.barBeat = static_cast<float>(whole + (p.barBeat - whole) * 4.0 / meter->beatUnit);
        }
        p.beatsPerBar = meter->beatsPerBar;
        p.hasBeatUnit = true;
        p.beatUnit = meter->beatUnit;
        p.hasFrame = true;
        p.frame = frame;
        return p;
    }
};

Song steady(double bpm, double sampleRate = rate) {
    Song song;
    song.bpm = bpm;
    song.beatAt = [=](double frame) { return frame * bpm / (60.0 * sampleRate); };
    return song;
}

// The carried position against the song, in samples at the song's tempo there.
double samplesOff(const lv2::TransportFollower& follower, std::uint64_t sample, double frame,
                  const Song& song) {
    const double perSample = song.beatAt(frame + 1.0) - song.beatAt(frame);
    return (follower.beatAt(sample) - song.beatAt(frame)) / perSample;
}

TEST(TransportFollower, CarriesThePositionForwardAtTheTempoBetweenMessages) {
    lv2::TransportFollower follower(rate);
    EXPECT_TRUE(follower.hear(1000, position(2, 1.5, 120.0, 1.0)));
    EXPECT_DOUBLE_EQ(follower.beatAt(1000), 9.5);
    EXPECT_DOUBLE_EQ(follower.beatAt(1000 + 24000), 10.5);
    // Index 0 of a call that starts at 25000 at buffer position 100 lies 100 samples earlier.
    const TimeInfo answer = follower.answerAt(25000 - 100, 100);
    EXPECT_DOUBLE_EQ(answer.beatPosition, 10.5 - 100 * beatsPerSampleAt120);
    EXPECT_EQ(answer.tempo, 120.0);
    EXPECT_EQ(answer.flags, TIME_INFO_TRANSPORT_RUNNING);
}

// Before any message the module hears a stopped transport at 120 bpm, so it runs free at that
// tempo and says so.
TEST(TransportFollower, WithoutAnyMessageTheTransportStandsAt120) {
    lv2::TransportFollower follower(rate);
    const TimeInfo answer = follower.answerAt(96000, 0);
    EXPECT_EQ(answer.tempo, 120.0);
    EXPECT_EQ(answer.beatPosition, 0.0);
    EXPECT_EQ(answer.flags, 0u);
}

// Another speed carries the position at the tempo times the speed, and the module, told the
// tempo, still finds the host's position at the call's first sample.
TEST(TransportFollower, AtHalfSpeedThePositionMovesAtHalfTheTempo) {
    lv2::TransportFollower follower(rate);
    follower.hear(0, position(0, 0.0, 120.0, 1.0));
    EXPECT_FALSE(follower.hear(24000, position(0, 1.0, 120.0, 0.5)));
    EXPECT_DOUBLE_EQ(follower.beatAt(24000 + 48000), 2.0);
    const TimeInfo answer = follower.answerAt(72000 - 100, 100);
    EXPECT_DOUBLE_EQ(answer.beatPosition, 2.0 - 100 * beatsPerSampleAt120);
    EXPECT_EQ(answer.tempo, 120.0);
}

// Ardour sends a position every cycle, its beat rounded to the nearest 1/1920 and its frame
// exact. Rolled from an exact start, from a locate off the rounding grid while stopped, and
// from a first message that is itself rounded (a plug-in added while the song stands there, or
// while it rolls mid-bar): none is taken as a relocation or as another tempo, from the second
// message on the carried position lies within half a rounding step of the exact grid, from the
// first beat within a sample, and from a second on on the exact grid. Where whole frames meet
// the rounding grid at few phases, the exact position is known only to within a third of a
// sample, and where the cycles move the rounding's phase slowly, to within 1.5 samples.
TEST(TransportFollower, RoundedPositionsEveryCycleBringItToTheExactGrid) {
    struct Case {
        std::string what;
        double sampleRate;
        double bpm;
        std::uint32_t cycle;
        double locate;    // the frame rolled from
        bool fromZero;    // heard standing at frame 0 first, then the locate
        bool fromRolling; // first heard rolling
        double within;    // samples off the exact grid from a second on
    };
    std::vector<Case> cases = {
        {"from 0", 48000.0, 120.0, 256, 0.0, true, false, 0.01},
        {"located to 12345 at 120 bpm", 48000.0, 120.0, 256, 12345.0, true, false, 0.01},
        {"located to 12345 at 60 bpm", 48000.0, 60.0, 256, 12345.0, true, false, 0.01},
        {"located to 24691 at 96 kHz", 96000.0, 120.0, 256, 24691.0, true, false, 0.01},
        {"first heard at 12345", 48000.0, 120.0, 256, 12345.0, false, false, 0.01},
        {"first heard at 24691 at 96 kHz in cycles of 1024", 96000.0, 120.0, 1024, 24691.0, false,
         false, 0.01},
        {"first heard at 12345 at 90 bpm in cycles of 64", 48000.0, 90.0, 64, 12345.0, false, false,
         0.34},
    };
    for (double bpm : {120.0, 97.0, 143.7}) {
        for (std::uint32_t cycle : {32u, 64u, 256u, 1024u, 2048u}) {
            const std::string at =
                std::to_string(bpm) + " bpm in cycles of " + std::to_string(cycle);
            cases.push_back(
                {"located to 30011 at " + at, rate, bpm, cycle, 30011.0, true, false, 0.75});
            cases.push_back({"first heard rolling at 48007 at " + at, rate, bpm, cycle, 48007.0,
                             false, true, 0.75});
        }
    }
    for (const Case& c : cases) {
        const Song song = steady(c.bpm, c.sampleRate);
        const double perSample = c.bpm / (60.0 * c.sampleRate);
        const double halfStep = 0.5 / 1920.0 / perSample;
        lv2::TransportFollower follower(c.sampleRate);
        std::uint64_t sample = 0;
        if (c.fromZero) {
            for (int i = 0; i < 10; ++i, sample += c.cycle) {
                follower.hear(sample, song.message(0.0, 0.0));
            }
            for (int i = 0; i < 10; ++i, sample += c.cycle) {
                follower.hear(sample, song.message(c.locate, 0.0));
            }
        } else if (!c.fromRolling) {
            follower.hear(sample, song.message(c.locate, 0.0));
            sample += c.cycle;
        }
        const std::uint64_t rollStart = sample;
        const auto seconds = static_cast<std::uint64_t>(c.sampleRate);
        const auto beat = static_cast<std::uint64_t>(c.sampleRate * 60.0 / c.bpm);
        double worstFirst = 0.0;
        double worstAfterABeat = 0.0;
        double worstLater = 0.0;
        for (; sample < rollStart + 6 * seconds; sample += c.cycle) {
            const double frame = c.locate + static_cast<double>(sample - rollStart);
            const bool changed = follower.hear(sample, song.message(frame));
            const double off = std::fabs(samplesOff(follower, sample, frame, song));
            if (sample > rollStart) {
                EXPECT_FALSE(changed) << c.what << " at " << sample;
                worstFirst = std::max(worstFirst, off);
            }
            EXPECT_EQ(follower.getTempo(), c.bpm) << c.what << " at " << sample;
            if (sample >= rollStart + beat) {
                worstAfterABeat = std::max(worstAfterABeat, off);
            }
            if (sample >= rollStart + seconds) {
                worstLater = std::max(worstLater, off);
            }
        }
        EXPECT_LE(worstFirst, halfStep + 0.01) << c.what;
        EXPECT_LE(worstAfterABeat, 1.0) << c.what;
        EXPECT_LE(worstLater, c.within) << c.what;
    }
}

// A locate while rolling that lands off the rounding grid: the frames place it exactly.
TEST(TransportFollower, ALocateOfTheFrameWhileRollingIsPlacedByTheFrames) {
    const Song song = steady(120.0);
    lv2::TransportFollower follower(rate);
    std::uint64_t sample = 0;
    for (; sample < 48000; sample += 256) {
        follower.hear(sample, song.message(static_cast<double>(sample)));
    }
    const double jump = 12345.0 - static_cast<double>(sample);
    EXPECT_TRUE(follower.hear(sample, song.message(static_cast<double>(sample) + jump)));
    EXPECT_LE(std::fabs(samplesOff(follower, sample, static_cast<double>(sample) + jump, song)),
              0.05);
}

// Ardour's loop and its locates while rolling move the frame, and the beat with it: each is the
// same song heard elsewhere, which the frames place exactly, so what the rounding told before
// holds on. A 1.3-beat loop from sample 48007, off the rounding grid, played for six passes,
// and three locates while rolling: "Tempo Out" is the host's at every message, and from the
// first beat on, at every pass and every locate from its first message, the carried position
// is within a sample of the exact grid.
TEST(TransportFollower, LoopsAndLocatesKeepTheHostsTempoAndTheGrid) {
    for (double bpm : {120.0, 97.0, 143.7}) {
        for (std::uint32_t cycle : {32u, 256u, 1024u, 2048u}) {
            SCOPED_TRACE(std::to_string(bpm) + " bpm in cycles of " + std::to_string(cycle));
            const Song song = steady(bpm);
            const double perBeat = 60.0 * rate / bpm;
            const double loopStart = 48007.0;
            const double loopEnd = loopStart + std::round(1.3 * perBeat);
            lv2::TransportFollower follower(rate);
            double frame = loopStart;
            std::uint64_t sample = 0;
            double worst = 0.0;
            auto hear = [&](std::uint64_t at, double heardFrame) {
                follower.hear(at, song.message(heardFrame));
                EXPECT_EQ(follower.getTempo(), bpm) << "at " << at;
                if (static_cast<double>(at) >= perBeat) {
                    worst = std::max(worst, std::fabs(samplesOff(follower, at, heardFrame, song)));
                }
            };
            for (int pass = 0; pass < 6;) {
                hear(sample, frame);
                const double left = loopEnd - frame;
                if (left < cycle) {
                    // Ardour splits the cycle at the loop's end.
                    hear(sample + static_cast<std::uint64_t>(left), loopStart);
                    frame = loopStart + (cycle - left);
                    ++pass;
                } else {
                    frame += cycle;
                }
                sample += cycle;
            }
            for (double to : {12345.0, 250001.0, 99999.0}) {
                for (int i = 0; i < 50; ++i, sample += cycle, frame += cycle) {
                    hear(sample, i == 0 ? (frame = to) : frame);
                }
            }
            EXPECT_LE(worst, 1.0);
        }
    }
}

// Ardour gives one position a cycle and does not split a cycle at a tempo change: the message
// after a step 120 -> 97 or 120 -> 160 somewhere in the cycle before says the new tempo and a
// position the old tempo did not reach, or passed. From that message on the tempo is the new
// one, the carried position within half a rounding step of the exact grid, and from two beats
// after the step within a sample (it moves by half a sample a message meanwhile); no message
// but that one changes the transport.
TEST(TransportFollower, ATempoStepInsideACycleIsPlacedByTheNextMessage) {
    for (double toBpm : {97.0, 160.0}) {
        for (std::uint32_t cycle : {256u, 1024u, 2048u}) {
            for (double within : {0.1, 0.5, 0.9}) {
                SCOPED_TRACE("120 -> " + std::to_string(toBpm) + " in cycles of " +
                             std::to_string(cycle) + ", " + std::to_string(within) +
                             " into the cycle");
                const double stepBeat = 16.0;
                const double stepFrame = stepBeat * 24000.0;
                // The cycles start at frame 0, one of them `within` before the step.
                const double firstFrame =
                    stepFrame - std::floor(stepFrame / cycle) * cycle - within * cycle;
                Song song = steady(120.0);
                song.beatAt = [=](double frame) {
                    return frame < stepFrame ? frame / 24000.0
                                             : stepBeat + (frame - stepFrame) * toBpm / 2880000.0;
                };
                const double newPerSample = toBpm / 2880000.0;
                const double halfStep = 0.5 / 1920.0 / newPerSample;
                lv2::TransportFollower follower(rate);
                bool heardStep = false;
                for (double frame = firstFrame + cycle; frame < stepFrame + 3 * 48000.0;
                     frame += cycle) {
                    song.bpm = frame < stepFrame ? 120.0 : toBpm;
                    const auto sample = static_cast<std::uint64_t>(frame);
                    const bool changed = follower.hear(sample, song.message(frame));
                    if (frame < stepFrame) {
                        continue;
                    }
                    const double off = std::fabs(samplesOff(follower, sample, frame, song));
                    EXPECT_EQ(changed, !heardStep) << "at " << frame;
                    EXPECT_EQ(follower.getTempo(), toBpm) << "at " << frame;
                    EXPECT_LE(off, halfStep + 0.01) << "at " << frame;
                    if (frame >= stepFrame + 2.0 * 60.0 * rate / toBpm) {
                        EXPECT_LE(off, 1.0) << "at " << frame;
                    }
                    heardStep = true;
                }
            }
        }
    }
}

// The song's beats moved under a frame that goes on (the tempo map edited while rolling), by
// less than and by more than the rolling messages have shown so far: a relocation, taken at
// the message that shows it, however much was heard before.
TEST(TransportFollower, BeatsMovedUnderARunningFrameAreTakenAtOnce) {
    for (double heardSeconds : {0.05, 1.0}) {
        for (double jump : {0.01, 0.5, -2.0}) {
            Song song = steady(120.0);
            const double jumpFrame = heardSeconds * rate;
            song.beatAt = [=](double frame) {
                return frame / 24000.0 + (frame >= jumpFrame ? jump : 0.0);
            };
            lv2::TransportFollower follower(rate);
            std::uint64_t sample = 0;
            for (; static_cast<double>(sample) < jumpFrame; sample += 256) {
                follower.hear(sample, song.message(static_cast<double>(sample)));
            }
            const auto frame = static_cast<double>(sample);
            EXPECT_TRUE(follower.hear(sample, song.message(frame)))
                << heardSeconds << " s, " << jump;
            EXPECT_NEAR(follower.beatAt(sample), song.beatAt(frame), 1.0 / 1920.0)
                << heardSeconds << " s, " << jump;
            EXPECT_EQ(follower.getTempo(), 120.0) << heardSeconds << " s, " << jump;
        }
    }
}

// A ramp as Ardour makes one: the tempo changes evenly with the beat, from `fromBpm` at
// `firstBeat` to `toBpm` at `lastBeat`, steady before and after. The beat then runs
// exponentially in time through the ramp.
Song ramp(double firstBeat, double lastBeat, double fromBpm, double toBpm, double sampleRate) {
    const double perBeat = (toBpm - fromBpm) / (lastBeat - firstBeat); // bpm a beat
    const double startFrame = firstBeat * 60.0 * sampleRate / fromBpm;
    const double seconds = 60.0 * std::log(toBpm / fromBpm) / perBeat;
    const double endFrame = startFrame + seconds * sampleRate;
    Song song;
    song.beatAt = [=](double frame) {
        if (frame <= startFrame) {
            return frame * fromBpm / (60.0 * sampleRate);
        }
        if (frame >= endFrame) {
            return lastBeat + (frame - endFrame) * toBpm / (60.0 * sampleRate);
        }
        const double t = (frame - startFrame) / sampleRate;
        return firstBeat + fromBpm / perBeat * std::expm1(perBeat * t / 60.0);
    };
    return song;
}

// Ramps whose tempo the host's messages do not show: Ardour sends the ramp's first tempo until
// the ramp has ended and the ramp's positions, rounded, all along. The rounding hides where the
// ramp begins for a few messages, and a sharper or faster ramp, or fewer messages, show it
// less well; from there on the carried position keeps close to the ramp and the tempo told
// follows it, no message moves the position by more than a sample, and after the ramp it is on
// the grid again, to the third of a sample that whole frames allow.
TEST(TransportFollower, ARampThatTheHostsTempoDoesNotShowIsFollowed) {
    struct Case {
        const char* what;
        double sampleRate;
        std::uint32_t cycle;
        double firstBeat, lastBeat, fromBpm, toBpm;
        double atStart; // samples off in the ramp's first quarter of a second
        double inRamp;  // samples off through the rest of it
        double mean;    // samples off on average through the ramp
        double tempo;   // bpm off after its first quarter of a second
    };
    const Case cases[] = {
        {"Ardour's 120 to 90 over beats 8 to 16", 48000.0, 256, 8.0, 16.0, 120.0, 90.0, 3.5, 5.1,
         1.05, 0.15},
        {"120 to 70 over beats 0.25 to 4.25, as the roll begins", 48000.0, 256, 0.25, 4.25, 120.0,
         70.0, 7.5, 6.5, 1.8, 0.15},
        {"90 to 140 over beats 4 to 12 at 96 kHz in cycles of 1024", 96000.0, 1024, 4.0, 12.0, 90.0,
         140.0, 17.5, 22.0, 5.1, 0.15},
    };
    for (const Case& c : cases) {
        Song song = ramp(c.firstBeat, c.lastBeat, c.fromBpm, c.toBpm, c.sampleRate);
        const double startFrame = c.firstBeat * 60.0 * c.sampleRate / c.fromBpm;
        const double endFrame =
            startFrame + 60.0 * std::log(c.toBpm / c.fromBpm) /
                             ((c.toBpm - c.fromBpm) / (c.lastBeat - c.firstBeat)) * c.sampleRate;
        lv2::TransportFollower follower(c.sampleRate);
        double worstAtStart = 0.0;
        double worstInRamp = 0.0;
        double worstAfter = 0.0;
        double sumInRamp = 0.0;
        int inRamp = 0;
        double worstTempo = 0.0;
        for (std::uint64_t sample = 0;
             sample < static_cast<std::uint64_t>(endFrame + 4 * c.sampleRate); sample += c.cycle) {
            const auto frame = static_cast<double>(sample);
            song.bpm = frame < endFrame ? c.fromBpm : c.toBpm;
            const double before = follower.beatAt(sample);
            const double perSample = follower.getTempo() / (60.0 * c.sampleRate);
            const bool changed = follower.hear(sample, song.message(frame));
            const double off = std::fabs(samplesOff(follower, sample, frame, song));
            const bool early = frame < startFrame + c.sampleRate / 4;
            if (frame > startFrame && frame < endFrame) {
                double& worst = early ? worstAtStart : worstInRamp;
                worst = std::max(worst, off);
                sumInRamp += off;
                ++inRamp;
                EXPECT_LE(std::fabs(follower.beatAt(sample) - before) / perSample, 1.0 + 1e-9)
                    << c.what << " at " << sample << (changed ? " changed" : "");
                if (!early) {
                    const double shown =
                        60.0 * c.sampleRate * (song.beatAt(frame + 1.0) - song.beatAt(frame));
                    worstTempo = std::max(worstTempo, std::fabs(follower.getTempo() - shown));
                }
            } else if (frame > endFrame + c.sampleRate) {
                worstAfter = std::max(worstAfter, off);
            }
        }
        EXPECT_LE(worstAtStart, c.atStart) << c.what;
        EXPECT_LE(worstInRamp, c.inRamp) << c.what;
        EXPECT_LE(sumInRamp / inRamp, c.mean) << c.what;
        EXPECT_LE(worstAfter, 0.34) << c.what;
        EXPECT_LE(worstTempo, c.tempo) << c.what;
        EXPECT_EQ(follower.getTempo(), c.toBpm) << c.what;
    }
}

// Meters whose beat is not the quarter: Ardour counts the bar's whole beats in eighths in 7/8
// and their fraction and the tempo in quarters; a host that keeps to the meter's unit counts
// the fraction in eighths too. The carried position goes on in quarters through every change
// of meter, and a relocation into a meter heard before is placed where that meter lies.
TEST(TransportFollower, MetersCountedInOtherUnitsKeepTheQuarterGrid) {
    for (bool fractionInQuarters : {true, false}) {
        SCOPED_TRACE(fractionInQuarters ? "the fraction in quarters" : "the fraction in the unit");
        Song song = steady(120.0);
        song.fractionInQuarters = fractionInQuarters;
        // 4/4 for 4 bars, 7/8 for 4 bars from beat 16, 3/4 from beat 30, 6/8 from beat 42.
        song.meters = {{0.0, 0.0, 4.0, 4.0},
                       {16.0, 4.0, 7.0, 8.0},
                       {30.0, 8.0, 3.0, 4.0},
                       {42.0, 12.0, 6.0, 8.0}};
        lv2::TransportFollower follower(rate);
        double worst = 0.0;
        std::uint64_t sample = 0;
        for (; sample < 50 * 24000; sample += 256) {
            const auto frame = static_cast<double>(sample);
            const bool changed = follower.hear(sample, song.message(frame));
            if (sample > 0) {
                EXPECT_FALSE(changed) << "at beat " << song.beatAt(frame);
            }
            if (sample > 24000) {
                worst = std::max(worst, std::fabs(samplesOff(follower, sample, frame, song)));
            }
        }
        EXPECT_LE(worst, 0.05);
        EXPECT_EQ(follower.getTempo(), 120.0);
        // Back into the 7/8 section, half a bar into its second bar.
        const double frame = (16.0 + 3.5 + 1.75) * 24000.0;
        EXPECT_TRUE(follower.hear(sample, song.message(frame)));
        EXPECT_NEAR(follower.beatAt(sample), 16.0 + 3.5 + 1.75, 1.0 / 1920.0);
    }
}

// jalv sends a position only when something changes: the start, a new tempo, a jump of the
// frame. Each is taken as it comes, and between them the position is carried exactly.
TEST(TransportFollower, ChangeOnlyMessagesAreTakenAsTheyCome) {
    lv2::TransportFollower follower(rate);
    lv2::PositionFields start = position(0, 0.0, 120.0, 1.0);
    start.hasFrame = true;
    start.frame = 0.0;
    EXPECT_TRUE(follower.hear(0, start));
    EXPECT_DOUBLE_EQ(follower.beatAt(10 * 48000), 20.0);
    // At frame 480000 a timebase master that keeps beat = frame * tempo moves to 150 bpm.
    lv2::PositionFields faster = position(6, 1.0, 150.0, 1.0);
    faster.hasFrame = true;
    faster.frame = 480000.0;
    EXPECT_TRUE(follower.hear(480000, faster));
    EXPECT_DOUBLE_EQ(follower.beatAt(480000 + 19200), 26.0);
    EXPECT_EQ(follower.getTempo(), 150.0);
    // A locate to frame 96000, where that master has beat 5.
    lv2::PositionFields back = position(1, 1.0, 150.0, 1.0);
    back.hasFrame = true;
    back.frame = 96000.0;
    EXPECT_TRUE(follower.hear(500000, back));
    EXPECT_DOUBLE_EQ(follower.beatAt(500000), 5.0);
}

// jalv on JACK, as the tests' timebase master drives it: a song whose beat is the frame at the
// tempo, told in ticks of `ticksPerBeat` cut down to the tick, with the frame, and only when
// something changes. A locate comes as the new frame standing, then rolling a cycle later; in
// JACK's first cycle after a relocation the beat and tempo may still be the old place's.
struct JackMaster {
    double sampleRate;
    double ticksPerBeat;
    double bpm = 120.0;

    double beatAt(double frame) const { return frame * bpm / (60.0 * sampleRate); }
    lv2::PositionFields message(double frame, double speed, double beat) const {
        const double bar = std::floor(beat / 4.0);
        const double inBar = beat - 4.0 * bar;
        const double whole = std::floor(inBar);
        lv2::PositionFields p = position(
            bar,
            static_cast<float>(whole + std::floor((inBar - whole) * ticksPerBeat) / ticksPerBeat),
            bpm, speed);
        p.hasBeatUnit = true;
        p.beatUnit = 4.0;
        p.hasFrame = true;
        p.frame = frame;
        return p;
    }
    lv2::PositionFields message(double frame, double speed) const {
        return message(frame, speed, beatAt(frame));
    }
};

// With an exact master every told position is taken as it is, and a stale first cycle after a
// locate is read from its frame: from the second cycle after each locate and tempo change on,
// rolling or standing, within a sample of the master's grid. With a master of 1920 ticks a
// beat, the frames place the locates within a sample of where the song was; a tempo change,
// which moves the master's beat, is known to within the tick the master cuts it to.
TEST(TransportFollower, JacksMessagesAreTakenExactlyOrToTheirTick) {
    for (double ticksPerBeat : {1048576.0, 1920.0}) {
        for (double sampleRate : {44100.0, 48000.0, 96000.0}) {
            for (std::uint32_t cycle : {250u, 2048u}) {
                for (bool stale : {false, true}) {
                    SCOPED_TRACE(std::to_string(ticksPerBeat) + " ticks, " +
                                 std::to_string(sampleRate) + " Hz, cycles of " +
                                 std::to_string(cycle) + (stale ? ", stale first cycles" : ""));
                    JackMaster master{sampleRate, ticksPerBeat};
                    const double tick = 60.0 * sampleRate / (master.bpm * ticksPerBeat);
                    lv2::TransportFollower follower(sampleRate);
                    std::uint64_t sample = 0;
                    double frame = 0.0;
                    double speed = 0.0;
                    // Where the song's grid lies against the follower's before the next event
                    // that moves the master's beat: within a sample, or a tick after one.
                    double allowed = 1.0;
                    auto run = [&](int cycles) {
                        for (int i = 0; i < cycles; ++i, sample += cycle, frame += cycle * speed) {
                            const double perSample = master.bpm / (60.0 * sampleRate);
                            EXPECT_LE(std::fabs(follower.beatAt(sample) - master.beatAt(frame)) /
                                          perSample,
                                      allowed)
                                << "at frame " << frame;
                        }
                    };
                    auto locate = [&](double to, bool rolling) {
                        const double oldBeat = master.beatAt(frame);
                        frame = to;
                        follower.hear(sample, stale ? master.message(to, 0.0, oldBeat)
                                                    : master.message(to, 0.0));
                        sample += cycle;
                        speed = rolling ? 1.0 : 0.0;
                        follower.hear(sample, master.message(frame, speed));
                        run(1);
                        sample += cycle;
                        frame += cycle * speed;
                    };
                    follower.hear(sample, master.message(0.0, 0.0));
                    run(10);
                    speed = 1.0;
                    follower.hear(sample, master.message(frame, speed));
                    run(100);
                    locate(250000.0, true);
                    run(100);
                    master.bpm = 150.0;
                    follower.hear(sample, master.message(frame, speed));
                    allowed = ticksPerBeat == 1920.0 ? tick : 1.0;
                    run(100);
                    locate(100007.0, false);
                    run(20);
                    follower.hear(sample, master.message(frame, 1.0));
                    speed = 1.0;
                    run(100);
                    locate(12345.0, true);
                    run(100);
                }
            }
        }
    }
}

// Reverse play (a speed below 0) is the transport standing, for the module: the change to it and
// from it call the module afresh, "Transport Run" falls, and the position is carried back
// meanwhile, so that rolling forward again goes on from where the host is.
TEST(TransportFollower, PlayingBackwardsIsStandingForTheModule) {
    const Song song = steady(120.0);
    lv2::TransportFollower follower(rate);
    follower.hear(0, song.message(96000.0));
    EXPECT_TRUE(follower.hear(48000, song.message(144000.0, -1.0)));
    const TimeInfo backwards = follower.answerAt(48000 + 24000 - 100, 100);
    EXPECT_EQ(backwards.flags, 0u);
    EXPECT_EQ(backwards.tempo, 120.0);
    EXPECT_NEAR(backwards.beatPosition, song.beatAt(144000.0 - 24000.0), 1e-9);
    EXPECT_FALSE(follower.hear(72000, song.message(120000.0, -1.0)));
    EXPECT_TRUE(follower.hear(96000, song.message(96000.0)));
    const TimeInfo forwards = follower.answerAt(96000, 0);
    EXPECT_EQ(forwards.flags, TIME_INFO_TRANSPORT_RUNNING);
    EXPECT_NEAR(forwards.beatPosition, song.beatAt(96000.0), 0.5 / 1920.0);
}

TEST(TransportFollower, ChangesThatCallTheModuleAfresh) {
    struct Case {
        const char* what;
        lv2::PositionFields second;
        bool changes;
        double beatAfter; // at the message's sample, 24000 samples after the first
    };
    const double tolerance = lv2::TransportFollower::continuityTolerance;
    const Case cases[] = {
        {"the same place", position(0, 1.0, 120.0, 1.0), false, 1.0},
        {"a rounded beat the step after", position(0, 1.0 + 1.0 / 1920.0, 120.0, 1.0), false,
         1.0 + 0.5 / 1920.0},
        {"an exact beat within the tolerance", position(0, 1.0 + tolerance * 0.9, 120.0, 1.0), true,
         1.0 + tolerance * 0.9},
        {"just past the tolerance", position(0, 1.0 + tolerance * 1.1, 120.0, 1.0), true,
         1.0 + tolerance * 1.1},
        {"a jump back", position(0, 0.25, 120.0, 1.0), true, 0.25},
        {"a new tempo, in place", position(0, 1.0, 140.0, 1.0), true, 1.0},
        {"a stop", position(0, 1.0, 120.0, 0.0), true, 1.0},
        {"a bar of three beats, without a frame to show that the song went on",
         [] {
             lv2::PositionFields p = position(1, 0.0, 120.0, 1.0);
             p.beatsPerBar = 3.0;
             return p;
         }(),
         true, 3.0},
    };
    for (const Case& c : cases) {
        lv2::TransportFollower follower(rate);
        follower.hear(0, position(0, 0.0, 120.0, 1.0));
        EXPECT_EQ(follower.hear(24000, c.second), c.changes) << c.what;
        EXPECT_NEAR(follower.beatAt(24000), c.beatAfter, 1e-12) << c.what;
    }
}

TEST(TransportFollower, StoppedItHoldsThePositionAndAStartMovesOnFromIt) {
    lv2::TransportFollower follower(rate);
    follower.hear(0, position(1, 2.0, 90.0, 0.0));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000), 6.0);
    EXPECT_EQ(follower.answerAt(48000, 0).flags, 0u);
    EXPECT_DOUBLE_EQ(follower.answerAt(48000 - 10, 10).beatPosition, 6.0);
    lv2::PositionFields start;
    start.hasSpeed = true;
    start.speed = 1.0;
    EXPECT_TRUE(follower.hear(48000, start));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000 + 32000), 7.0);
}

// Missing fields keep what was heard; a frame without bar and beat moves the position by
// the frames' jump; numbers that are not usable are ignored.
TEST(TransportFollower, PartialAndUnusableMessages) {
    lv2::TransportFollower follower(rate);
    lv2::PositionFields first = position(0, 0.0, 120.0, 1.0);
    first.hasFrame = true;
    first.frame = 0.0;
    follower.hear(0, first);

    lv2::PositionFields frameOnly;
    frameOnly.hasFrame = true;
    frameOnly.frame = 24000.0 + 48000.0; // two beats further than carried
    EXPECT_TRUE(follower.hear(24000, frameOnly));
    EXPECT_DOUBLE_EQ(follower.beatAt(24000), 3.0);

    lv2::PositionFields broken = position(0, 0.0, 0.0, 1.0);
    broken.bar = std::nan("");
    broken.beatsPerMinute = -5.0;
    broken.hasBeatUnit = true;
    broken.beatUnit = 0.0;
    EXPECT_FALSE(follower.hear(48000, broken));
    EXPECT_DOUBLE_EQ(follower.beatAt(48000), 4.0);
    EXPECT_EQ(follower.answerAt(48000, 0).tempo, 120.0);
}

} // namespace
} // namespace tactorium::testing
