// The plug-in in the bundle's binary, run in cycles as an LV2 host runs it.
#include "tests/lv2/lv2_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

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
                  double perPulse) {
    std::size_t seen = 0;
    for (std::size_t edge : rig.risingEdges(pulseOut)) {
        if (edge < from || edge >= to) {
            continue;
        }
        const double pulses = (static_cast<double>(edge) - origin) / perPulse;
        EXPECT_LE(std::fabs(pulses - std::round(pulses)) * perPulse, onGrid) << "edge at " << edge;
        ++seen;
    }
    const double expected = static_cast<double>(to - from) / perPulse;
    EXPECT_NEAR(static_cast<double>(seen), expected, 1.0);
}

void expectEverySampleWritten(const Lv2Rig& rig) {
    for (std::size_t output = 0; output < Lv2Rig::outputs; ++output) {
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
    for (std::size_t output = 0; output < Lv2Rig::outputs; ++output) {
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
        bool unconnected[Lv2Rig::outputs];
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
                for (std::size_t output = 0; output < Lv2Rig::outputs; ++output) {
                    rig->unconnected[output] = off && c.unconnected[output];
                }
                if (i == c.firstRun + c.runs) {
                    from = rig->recorded[0].size();
                }
                rig->run(1000, i == 0 ? std::vector<HostPosition>{playingAt(0, 0.0, 120.0)}
                                      : std::vector<HostPosition>{});
            }
        }
        for (std::size_t output = 0; output < Lv2Rig::outputs; ++output) {
            const std::vector<float> expected(always.recorded[output].begin() + from,
                                              always.recorded[output].end());
            const std::vector<float> got(reconnected.recorded[output].begin() + from,
                                         reconnected.recorded[output].end());
            EXPECT_EQ(got, expected) << c.what << ", output " << output;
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
            for (std::size_t output = 0; audio && output < Lv2Rig::outputs; ++output) {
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
