// The plug-in in the bundle's binary, run in cycles as an LV2 host runs it.
#include "tests/lv2/lv2_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr std::size_t pulseOut = 0, barStart = 1, tempoOut = 2, transportRun = 3;
constexpr double rate = 48000.0;
// The clock places a tick up to one sample after its exact time; a hair more is rounding of
// the grid itself.
constexpr double onGrid = 1.0 + 1e-6;

double samplesPerBeat(double bpm) {
    return rate * 60.0 / bpm;
}

// Every rising edge of "Pulse Out" from `from` on lies within one sample of the grid that
// starts at sample `origin` with `perPulse` samples between pulses; and there is one per
// pulse of the grid.
void expectOnGrid(const Lv2Rig& rig, std::size_t from, std::size_t to, double origin,
                  double perPulse, double within = onGrid) {
    std::size_t seen = 0;
    for (std::size_t edge : rig.risingEdges(pulseOut)) {
        if (edge < from || edge >= to) {
            continue;
        }
        const double pulses = (static_cast<double>(edge) - origin) / perPulse;
        EXPECT_LE(std::fabs(pulses - std::round(pulses)) * perPulse, within) << "edge at " << edge;
        ++seen;
    }
    const double expected = static_cast<double>(to - from) / perPulse;
    EXPECT_NEAR(static_cast<double>(seen), expected, 1.0);
}

void expectEverySampleWritten(const Lv2Rig& rig) {
    for (std::size_t output = 0; output < rig.outputCount(); ++output) {
        for (std::size_t i = 0; i < rig.recorded[output].size(); ++i) {
            if (!std::isfinite(rig.recorded[output][i])) {
                ADD_FAILURE() << "output " << output << " sample " << i << " not written";
                return;
            }
        }
    }
}

TEST(ClockPlugin, BothPluginsInstantiate) {
    for (std::uint32_t index : {0u, 1u}) {
        Lv2Rig rig(index);
        EXPECT_TRUE(rig.instantiated()) << index;
    }
}

// A host that sends its position once, at the start, in cycles of changing length, some
// longer than the fallback block size: the pulses follow the grid, every sample of every
// output is written, and the levels are the clock's.
TEST(ClockPlugin, LockedToAPositionHeardOnceAndEverySampleWritten) {
    for (std::optional<std::int32_t> maxBlock :
         {std::optional<std::int32_t>{}, {std::int32_t{100}}}) {
        Lv2Rig rig(0, maxBlock);
        rig.activate();
        const std::uint32_t cycles[] = {256, 1, 5000, 64, 9000, 333};
        rig.run(256, {playingAt(0, 0.0, 120.0)});
        for (int round = 0; round < 12; ++round) {
            rig.run(cycles[round % 6]);
        }
        const std::size_t total = rig.recorded[0].size();
        expectEverySampleWritten(rig);
        expectOnGrid(rig, 24000, total, 0.0, samplesPerBeat(120.0) / 4.0);
        EXPECT_EQ(rig.recorded[tempoOut].back(), 12.0f);
        EXPECT_EQ(rig.recorded[transportRun].back(), 1.0f);
        for (std::size_t edge : rig.risingEdges(barStart)) {
            if (edge > 24000) {
                const double bars = static_cast<double>(edge) / (4.0 * samplesPerBeat(120.0));
                EXPECT_LE(std::fabs(bars - std::round(bars)) * 4.0 * samplesPerBeat(120.0), onGrid);
            }
        }
    }
}

// One host here sends a position every cycle with the beat rounded to the nearest 1/1920: more
// than 8 samples either way at 90 bpm. The pulses keep to the exact grid.
TEST(ClockPlugin, RoundedPositionsEveryCycleDoNotShakeThePulses) {
    for (double bpm : {90.0, 120.0}) {
        Lv2Rig rig;
        rig.activate();
        const std::uint32_t cycle = 256;
        const double beatsPerSample = bpm / (60.0 * rate);
        for (std::uint64_t start = 0; start < 6 * 48000; start += cycle) {
            const double exact = 8.0 + static_cast<double>(start) * beatsPerSample;
            HostPosition p = playingAt(0, std::round(exact * 1920.0) / 1920.0, bpm);
            p.wideTypes = start % 512 == 0; // and the numbers in other types now and then
            rig.run(cycle, {p});
        }
        expectOnGrid(rig, static_cast<std::size_t>(samplesPerBeat(bpm)), rig.recorded[0].size(),
                     0.0, samplesPerBeat(bpm) / 4.0);
        EXPECT_EQ(rig.recorded[tempoOut].back(),
                  static_cast<float>(static_cast<float>(bpm) * 0.1f));
    }
}

// A relocation and a tempo change in the middle of a cycle split it there: the pulses lie
// on the new grid from that very sample's next beat on.
TEST(ClockPlugin, APositionInsideACycleTakesEffectAtItsSample) {
    Lv2Rig rig;
    rig.activate();
    rig.run(1000, {playingAt(0, 0.0, 120.0)});
    for (int i = 0; i < 60; ++i) {
        rig.run(1000);
    }
    // At sample 61337: beat 10.25 at 150 bpm.
    rig.run(1000, {playingAt(337, 10.25, 150.0)});
    for (int i = 0; i < 60; ++i) {
        rig.run(1000);
    }
    const double perBeat = samplesPerBeat(150.0);
    const double origin = 61337.0 - 0.25 * perBeat;
    expectOnGrid(rig, static_cast<std::size_t>(61337 + 2 * perBeat), rig.recorded[0].size(), origin,
                 perBeat / 4.0);
    EXPECT_EQ(rig.recorded[tempoOut].back(), 15.0f);
    expectEverySampleWritten(rig);
}

TEST(ClockPlugin, AStopSetsTransportRunAtTheNextPulse) {
    Lv2Rig rig(1);
    rig.activate();
    rig.run(4800, {playingAt(0, 0.0, 120.0)});
    EXPECT_EQ(rig.recorded[transportRun].back(), 1.0f);
    HostPosition stop = playingAt(100, 0.2, 120.0, 0.0);
    rig.run(4800, {stop});
    rig.run(4800);
    EXPECT_EQ(rig.recorded[transportRun].back(), 0.0f);
    expectEverySampleWritten(rig);
}

// The divide control takes the nearest choice, from the first sample of the cycle in which
// it changed.
TEST(ClockPlugin, DivideControlTakesTheNearestChoice) {
    const struct {
        float control;
        double pulsesPerBeat;
    } cases[] = {{4.0f, 4}, {24.0f, 24}, {7.0f, 8}, {0.0f, 1}, {100.0f, 64}};
    for (const auto& c : cases) {
        Lv2Rig rig;
        rig.activate();
        rig.run(512, {playingAt(0, 0.0, 120.0)});
        for (int i = 0; i < 100; ++i) {
            rig.run(512);
        }
        rig.divide = c.control;
        for (int i = 0; i < 200; ++i) {
            rig.run(512);
        }
        const std::size_t changed = 101 * 512;
        const double perBeat = samplesPerBeat(120.0);
        expectOnGrid(rig, changed + static_cast<std::size_t>(perBeat), rig.recorded[0].size(), 0.0,
                     perBeat / c.pulsesPerBeat);
    }
}

// Activation starts afresh: the same cycles give the same outputs as a new instance.
TEST(ClockPlugin, ActivatingAgainStartsAfresh) {
    auto play = [](Lv2Rig& rig) {
        rig.activate();
        rig.run(700, {playingAt(0, 3.5, 133.0)});
        for (int i = 0; i < 50; ++i) {
            rig.run(700);
        }
    };
    Lv2Rig fresh, reused;
    play(fresh);
    reused.divide = 12.0f;
    play(reused);
    reused.divide = 4.0f;
    for (auto& output : reused.recorded) {
        output.clear();
    }
    play(reused);
    for (std::size_t output = 0; output < fresh.outputCount(); ++output) {
        EXPECT_EQ(fresh.recorded[output], reused.recorded[output]) << output;
    }
}

// A host that never sends a position: the clock runs free at 120 bpm from the first sample and
// says so, the transport stopped.
TEST(ClockPlugin, WithoutAnyPositionItRunsFreeAt120) {
    Lv2Rig rig;
    rig.activate();
    for (int i = 0; i < 100; ++i) {
        rig.run(480);
    }
    expectEverySampleWritten(rig);
    for (float level : rig.recorded[tempoOut]) {
        ASSERT_EQ(level, 12.0f);
    }
    for (float level : rig.recorded[transportRun]) {
        ASSERT_EQ(level, 0.0f);
    }
    const std::vector<std::size_t> edges = rig.risingEdges(pulseOut);
    ASSERT_GE(edges.size(), 7u);
    for (std::size_t i = 1; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i] - edges[i - 1], 6000u) << i;
    }
}

// Outputs connected to nothing for some runs and then to a buffer again carry, from that run
// on, every sample that an instance whose outputs were always connected carries: the first
// run, where every output announces its first level, and later runs with pulse and bar changes
// in them.
TEST(ClockPlugin, OutputsReconnectedCarryTheirLevelsAtOnce) {
    struct Case {
        const char* what;
        std::vector<bool> unconnected; // by output, in pin order
        int firstRun;
        int runs;
    };
    const Case cases[] = {
        {"all four, the first run", {true, true, true, true}, 0, 1},
        {"all four, a run in the roll", {true, true, true, true}, 30, 1},
        {"all four, twenty runs", {true, true, true, true}, 30, 20},
        {"Tempo Out and Bar Start, the first three runs", {false, true, true, false}, 0, 3},
        {"Pulse Out alone, one run", {true, false, false, false}, 31, 1},
        {"all but Transport Run, a run with a bar line", {true, true, true, false}, 46, 1},
    };
    constexpr int totalRuns = 120;
    for (const Case& c : cases) {
        Lv2Rig always, reconnected;
        std::size_t from = 0;
        for (Lv2Rig* rig : {&always, &reconnected}) {
            rig->activate();
            for (int i = 0; i < totalRuns; ++i) {
                const bool off = rig == &reconnected && i >= c.firstRun && i < c.firstRun + c.runs;
                for (std::size_t output = 0; output < c.unconnected.size(); ++output) {
                    rig->unconnected[output] = off && c.unconnected[output];
                }
                if (i == c.firstRun + c.runs) {
                    from = rig->recorded[0].size();
                }
                rig->run(1000, i == 0 ? std::vector<HostPosition>{playingAt(0, 0.0, 120.0)}
                                      : std::vector<HostPosition>{});
            }
        }
        for (std::size_t output = 0; output < always.outputCount(); ++output) {
            const std::vector<float> expected(always.recorded[output].begin() + from,
                                              always.recorded[output].end());
            const std::vector<float> got(reconnected.recorded[output].begin() + from,
                                         reconnected.recorded[output].end());
            EXPECT_EQ(got, expected) << c.what << ", output " << output;
        }
    }
}

// Ardour's message at the start of a cycle: the beat at host frame `frame` rounded to the
// nearest 1/1920, the frame exact.
HostPosition ardourAt(double frame, double beat, double bpm, double speed = 1.0) {
    HostPosition p = playingAt(0, std::round(beat * 1920.0) / 1920.0, bpm, speed);
    p.hostFrame = static_cast<std::int64_t>(frame);
    return p;
}

// How many stretches of one level of "Pulse Out" that begin and end within [from, to) are
// shorter than `samples`.
std::size_t runsShorterThan(const Lv2Rig& rig, double samples, std::size_t from = 0,
                            std::size_t to = std::numeric_limits<std::size_t>::max()) {
    const std::vector<float>& pulse = rig.recorded[pulseOut];
    to = std::min(to, pulse.size());
    std::size_t shorter = 0;
    std::size_t runStart = from;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (pulse[i] != pulse[i - 1]) {
            if (runStart != from && static_cast<double>(i - runStart) < samples) {
                ++shorter;
            }
            runStart = i;
        }
    }
    return shorter;
}

// Reverse play in Ardour (speed -1, the frames and beats running back) is the transport
// standing for the clock: "Transport Run" falls at the first sample of it and the pulses run on
// free at the tempo, no run of them shorter than half a pulse less 2 samples, until the play
// forward again starts them on the host's grid.
TEST(ClockPlugin, ReversePlayRunsFreeLikeAStop) {
    for (std::uint32_t cycle : {256u, 1024u}) {
        SCOPED_TRACE(cycle);
        Lv2Rig rig;
        rig.activate();
        const double perSample = 120.0 / (60.0 * rate);
        double frame = 0.0;
        double speed = 1.0;
        std::size_t backwards = 0, forwards = 0;
        for (int i = 0; i < 3 * 48000 / static_cast<int>(cycle); ++i) {
            const std::size_t at = rig.recorded[0].size();
            if (speed > 0.0 && at >= 48000 && backwards == 0) {
                speed = -1.0;
                backwards = at;
            } else if (speed < 0.0 && at >= 96000) {
                speed = 1.0;
                forwards = at;
            }
            rig.run(cycle, {ardourAt(frame, frame * perSample, 120.0, speed)});
            frame += speed * cycle;
        }
        expectEverySampleWritten(rig);
        const double halfPulse = samplesPerBeat(120.0) / 8.0;
        EXPECT_EQ(runsShorterThan(rig, halfPulse - 2.0, 0, forwards), 0u);
        for (std::size_t i = 0; i < rig.recorded[0].size(); ++i) {
            const bool running = i < backwards || i >= forwards;
            ASSERT_EQ(rig.recorded[transportRun][i], running ? 1.0f : 0.0f) << "at " << i;
        }
        // Forwards again from the host's frame at that cycle.
        const double restartFrame =
            static_cast<double>(backwards) - static_cast<double>(forwards - backwards);
        const double origin = static_cast<double>(forwards) - restartFrame;
        expectOnGrid(rig, forwards, rig.recorded[0].size(), origin, halfPulse * 2.0);
        EXPECT_EQ(rig.recorded[tempoOut].back(), 12.0f);
    }
}

// A tempo step from 120 to 97 or 160 bpm somewhere inside a cycle, which Ardour does not split:
// from the cycle whose message tells it, the pulses are on the new grid, and against the grid
// there is no extra and no missing pulse.
TEST(ClockPlugin, ATempoStepInsideACycleLeavesNoExtraOrMissingPulse) {
    for (double toBpm : {97.0, 160.0}) {
        for (std::uint32_t cycle : {256u, 1024u, 2048u}) {
            for (float divide : {4.0f, 24.0f}) {
                SCOPED_TRACE(std::to_string(toBpm) + " bpm, cycles of " + std::to_string(cycle) +
                             ", divide " + std::to_string(divide));
                Lv2Rig rig;
                rig.divide = divide;
                rig.activate();
                // The step at beat 16, 0.3 of a cycle after one starts; the recording's sample 0
                // is the first cycle's frame.
                const double stepFrame = 16.0 * samplesPerBeat(120.0);
                const double firstFrame = stepFrame - std::floor(0.3 * cycle) -
                                          std::floor(stepFrame / cycle - 0.3) * cycle;
                auto beatAt = [&](double frame) {
                    return frame < stepFrame ? frame / samplesPerBeat(120.0)
                                             : 16.0 + (frame - stepFrame) / samplesPerBeat(toBpm);
                };
                for (double frame = firstFrame; frame < stepFrame + 4.0 * 48000.0; frame += cycle) {
                    rig.run(cycle,
                            {ardourAt(frame, beatAt(frame), frame < stepFrame ? 120.0 : toBpm)});
                }
                const double step = stepFrame - firstFrame; // in the recording
                const auto told = static_cast<std::size_t>(step + 0.7 * cycle);
                const double perPulse = samplesPerBeat(toBpm) / divide;
                // Within the host's rounding from that cycle on, narrowed to the grid by a beat
                // after (to a fifth of a sample where the cycles move the rounding's phase
                // slowly): what the follower has of the position, and the sample the clock may
                // place a tick after its time.
                const double halfStep = samplesPerBeat(toBpm) / 3840.0;
                const auto aBeatAfter = static_cast<std::size_t>(step + samplesPerBeat(toBpm));
                expectOnGrid(rig, told, aBeatAfter, step, perPulse, halfStep + onGrid);
                expectOnGrid(rig, aBeatAfter, rig.recorded[0].size(), step, perPulse, onGrid + 0.2);
                // No pulse cut short by more than 2 samples but the one the step falls in, from a
                // beat into the roll on.
                const double halfPulse =
                    std::min(samplesPerBeat(toBpm), samplesPerBeat(120.0)) / (2.0 * divide);
                EXPECT_LE(runsShorterThan(rig, halfPulse - 2.0, 24000), 1u);
                // One pulse a grid point, from the first one on, across the step.
                const auto pulses = static_cast<double>(rig.risingEdges(pulseOut).size());
                const double total = static_cast<double>(rig.recorded[0].size());
                const double beforeStep =
                    16.0 * divide - std::ceil(firstFrame / samplesPerBeat(120.0) * divide);
                const double fromStep = std::ceil((total - step) / perPulse);
                EXPECT_EQ(pulses, beforeStep + fromStep);
            }
        }
    }
}

// A sample rate the module cannot run at is refused; the rates hosts use are taken.
TEST(ClockPlugin, OnlyUsableSampleRatesInstantiate) {
    const double refused[] = {0.0,
                              -48000.0,
                              std::nan(""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e39,
                              1e-50};
    for (double refusedRate : refused) {
        EXPECT_FALSE(Lv2Rig(0, {}, refusedRate).instantiated()) << refusedRate;
    }
    for (double usedRate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0}) {
        EXPECT_TRUE(Lv2Rig(0, {}, usedRate).instantiated()) << usedRate;
    }
}

// "Tempo Out" for ordinary and absurd tempos: on CV ports what the module makes of them, the
// tempo times 0.1 while that is a float and the level before it where the tempo is no float
// at all; on audio ports the tempo divided by 1000, never above 1.0, with every other level in
// -1.0 to 1.0 as well.
TEST(ClockPlugin, TempoOutOnCvAndAudioPorts) {
    const struct {
        double bpm;
        float cvLevel, audioLevel;
    } cases[] = {{120.0, 12.0f, 0.12f},
                 {999.0, 99.9f, 0.999f},
                 {1e6, 100000.0f, 1.0f},
                 {1e300, 12.0f, 0.12f}};
    for (const auto& c : cases) {
        for (std::uint32_t plugin : {0u, 1u}) {
            Lv2Rig rig(plugin);
            rig.activate();
            rig.run(512);
            rig.run(512, {playingAt(0, 0.0, c.bpm)});
            for (int i = 0; i < 20; ++i) {
                rig.run(512);
            }
            const bool audio = plugin == 1;
            EXPECT_EQ(rig.recorded[tempoOut].back(), audio ? c.audioLevel : c.cvLevel) << c.bpm;
            expectEverySampleWritten(rig);
            for (std::size_t output = 0; audio && output < rig.outputCount(); ++output) {
                const auto [lowest, highest] =
                    std::minmax_element(rig.recorded[output].begin(), rig.recorded[output].end());
                EXPECT_GE(*lowest, -1.0f) << c.bpm << " output " << output;
                EXPECT_LE(*highest, 1.0f) << c.bpm << " output " << output;
            }
        }
    }
}

} // namespace
} // namespace tactorium::testing
