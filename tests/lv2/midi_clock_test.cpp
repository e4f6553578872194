// The MIDI clock plug-in through scenes of a host's transport, against the exact grid of the
// host's timeline. A receiver that follows the MIDI standard plays each clock at its
// position (Start = 0, a pointer N = 6N clocks, each clock moves it on): every clock it plays
// must lie within a sample of that position's place on the host's grid, from the first sample
// after each change. Besides, every message but the clocks is expected at its sample with its
// value, as the host's transport asks for it, and the clocks of each stretch are counted.
#include "tests/lv2/midi_clock_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr std::uint8_t clockByte = 0xF8, startByte = 0xFA, continueByte = 0xFB, stopByte = 0xFC,
                       pointerByte = 0xF2;
constexpr double clocksPerBeat = 24.0;
// The clock places a tick up to one sample after its exact time; a hundredth more is the
// module's arithmetic over a minute and more of rolling.
constexpr double onGrid = 1.01;

// The host's transport from `start` on, until the next segment.
struct Segment {
    std::int64_t start;
    double beat;
    double bpm;
    bool running;
};

// A host's transport written as a script: each step acts at the cursor's sample.
class HostScript {
  public:
    HostScript(double rate, double bpm) : rate(rate) { segments.push_back({0, 0.0, bpm, false}); }

    HostScript& at(double seconds) {
        now = static_cast<std::int64_t>(std::llround(seconds * rate));
        return *this;
    }
    HostScript& play() { return add(beatAt(now), bpm(), true); }
    HostScript& stop() { return add(beatAt(now), bpm(), false); }
    HostScript& locate(double beat) { return add(beat, bpm(), running()); }
    HostScript& tempo(double bpmNow) { return add(beatAt(now), bpmNow, running()); }
    // Steps of 256 samples from the tempo there is to `bpmTo` over `seconds`.
    HostScript& ramp(double bpmTo, double seconds) {
        const double from = bpm();
        const auto steps = static_cast<int>(seconds * rate / 256.0);
        for (int i = 1; i <= steps; ++i) {
            tempo(from + (bpmTo - from) * i / steps);
            now += 256;
        }
        return *this;
    }
    // From the cursor on, `passes` returns from beat `to` to beat `from` at the first whole
    // sample at or after the loop's end, the position carried over past it; the cursor ends
    // one more pass on.
    HostScript& loop(double from, double to, int passes) {
        for (int i = 0; i <= passes; ++i) {
            const Segment& last = segments.back();
            const double end = static_cast<double>(last.start) + (to - last.beat) / perSample();
            now = static_cast<std::int64_t>(std::ceil(end));
            if (i < passes) {
                add(from + (static_cast<double>(now) - end) * perSample(), bpm(), true);
            }
        }
        return *this;
    }
    HostScript& runFor(double seconds) {
        now += static_cast<std::int64_t>(std::llround(seconds * rate));
        return *this;
    }

    double beatAt(std::int64_t sample) const {
        const Segment& s = segmentAt(sample);
        return s.running ? s.beat + static_cast<double>(sample - s.start) * s.bpm / 60.0 / rate
                         : s.beat;
    }
    const Segment& segmentAt(std::int64_t sample) const {
        std::size_t i = segments.size() - 1;
        while (i > 0 && segments[i].start > sample) {
            --i;
        }
        return segments[i];
    }
    double perSample() const { return bpm() / 60.0 / rate; }

    double rate;
    std::vector<Segment> segments;
    std::int64_t now = 0;

  private:
    double bpm() const { return segments.back().bpm; }
    bool running() const { return segments.back().running; }
    HostScript& add(double beat, double bpm, bool running) {
        if (segments.back().start == now) {
            segments.back() = {now, beat, bpm, running};
        } else {
            segments.push_back({now, beat, bpm, running});
        }
        return *this;
    }
};

struct Controls {
    float messages = 2.0f;
    float clockWhileStopped = 0.0f;
    float resumeLeadMs = 0.0f;
};

struct Expected {
    double sample;
    std::vector<std::uint8_t> bytes;
    double tolerance;
};

double perSampleOf(const Segment& s, double rate) {
    return s.bpm / 60.0 / rate;
}

// The messages other than clocks that the host's transport asks for, from the timeline alone.
std::vector<Expected> expectedMessages(const HostScript& host, const Controls& controls,
                                       std::int64_t length) {
    const auto mode = static_cast<int>(controls.messages);
    std::vector<Expected> expected;
    auto transport = [&](double sample, std::uint8_t status, double tolerance) {
        if (mode >= 1) {
            expected.push_back({sample, {status}, tolerance});
        }
    };
    auto pointer = [&](double sample, double beat, double perSample) {
        const double named = std::ceil((beat - perSample) * 4.0);
        if (mode < 2 || named < 0.0 || named > 16383.0) {
            return -1.0;
        }
        const auto n = static_cast<int>(named);
        expected.push_back(
            {sample,
             {pointerByte, static_cast<std::uint8_t>(n & 0x7F), static_cast<std::uint8_t>(n >> 7)},
             0.0});
        return named;
    };
    bool receiving = false;
    // A Start or Continue in waiting, for `waitBeat`, or for the next clock.
    std::uint8_t waiting = 0;
    double waitBeat = 0.0;
    Segment before{0, 0.0, 120.0, false};
    const auto& segments = host.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const double at = static_cast<double>(s.start);
        const double perSample = perSampleOf(s, host.rate);
        const double was = before.running ? before.beat + (at - static_cast<double>(before.start)) *
                                                              perSampleOf(before, host.rate)
                                          : before.beat;
        const bool jumped = std::fabs(s.beat - was) > 2.0 * perSample;
        if (s.running && (!before.running || jumped)) {
            if (receiving) {
                transport(at, stopByte, 0.0);
            }
            receiving = mode == 0;
            waiting = 0;
            if (mode >= 1) {
                const double lead = controls.resumeLeadMs / 1000.0 * host.rate * perSample;
                if (std::fabs(s.beat) <= perSample) {
                    transport(at, startByte, 0.0);
                    receiving = true;
                } else if (s.beat < 0.0) {
                    waiting = startByte;
                    waitBeat = 0.0;
                } else if (const double named = pointer(at, s.beat + lead, perSample);
                           named >= 0.0) {
                    waiting = continueByte;
                    waitBeat = named / 4.0;
                } else {
                    waiting = continueByte;
                    waitBeat = std::ceil((s.beat - perSample) * clocksPerBeat) / clocksPerBeat;
                }
            }
        } else if (!s.running && before.running) {
            if (receiving) {
                transport(at, stopByte, 0.0);
            }
            receiving = false;
            waiting = 0;
            if (jumped) {
                pointer(at, s.beat, perSample);
            }
        } else if (!s.running && jumped) {
            pointer(at, s.beat, perSample);
        }
        const double end =
            i + 1 < segments.size() ? static_cast<double>(segments[i + 1].start) : length;
        if (waiting != 0 && s.running) {
            const double due = at + (waitBeat - s.beat) / perSample;
            if (due < end - 1.0) {
                transport(due, waiting, onGrid);
                waiting = 0;
                receiving = true;
            }
        }
        before = s;
    }
    return expected;
}

// The MIDI receiver's position, played clock by clock against the host's grid.
void expectReceiverOnGrid(const HostScript& host, const std::vector<MidiMessage>& received,
                          const std::string& where) {
    int position = -1; // unknown while negative
    bool running = false;
    bool pointed = false; // a pointer since the last Stop
    int failures = 0;
    auto fail = [&](const std::string& what, std::size_t sample) {
        if (++failures <= 5) {
            ADD_FAILURE() << where << ": " << what << " at sample " << sample;
        }
    };
    for (const MidiMessage& m : received) {
        switch (m.bytes[0]) {
        case startByte:
            position = 0;
            running = true;
            break;
        case stopByte:
            running = false;
            pointed = false;
            break;
        case continueByte:
            // Without a pointer the receiver goes on from where it stopped, which is not
            // the host's position after a jump.
            running = true;
            if (!pointed) {
                position = -1;
            }
            break;
        case pointerByte:
            if (running) {
                fail("a pointer while the receiver runs", m.sample);
            }
            position = 6 * (m.bytes[1] | m.bytes[2] << 7);
            pointed = true;
            break;
        case clockByte: {
            if (!running || position < 0) {
                break;
            }
            const auto sample = static_cast<std::int64_t>(m.sample);
            const Segment& s = host.segmentAt(sample);
            const double due = static_cast<double>(s.start) +
                               (position / clocksPerBeat - s.beat) / perSampleOf(s, host.rate);
            if (!s.running || std::fabs(static_cast<double>(sample) - due) > onGrid) {
                fail("the clock of position " + std::to_string(position) + " due at " +
                         std::to_string(due),
                     m.sample);
            }
            ++position;
            break;
        }
        default:
            fail("an unknown message", m.sample);
        }
    }
}

// Every clock while the host rolls on its grid; while it stands, clocks only where asked for;
// the clocks of each stretch of rolling from its first one counted equal to the grid's.
void expectClocksOnGrid(const HostScript& host, const std::vector<MidiMessage>& received,
                        const Controls& controls, std::int64_t length, const std::string& where) {
    std::vector<double> clocks;
    for (const MidiMessage& m : received) {
        if (m.bytes[0] == clockByte) {
            clocks.push_back(static_cast<double>(m.sample));
        }
    }
    int failures = 0;
    for (double c : clocks) {
        const Segment& s = host.segmentAt(static_cast<std::int64_t>(c));
        if (!s.running) {
            if (controls.clockWhileStopped < 0.5f && ++failures <= 5) {
                ADD_FAILURE() << where << ": a clock while stopped at " << c;
            }
            continue;
        }
        const double perPulse = 1.0 / (clocksPerBeat * perSampleOf(s, host.rate));
        const double pulses =
            (s.beat * clocksPerBeat) + (c - static_cast<double>(s.start)) / perPulse;
        if (std::fabs(pulses - std::round(pulses)) * perPulse > onGrid && ++failures <= 5) {
            ADD_FAILURE() << where << ": a clock off the grid at " << c;
        }
    }
    // Stretches: from a start or jump to the next stop or jump.
    const auto& segments = host.segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (!s.running) {
            continue;
        }
        std::size_t j = i + 1;
        const double from = static_cast<double>(s.start);
        double carried = s.beat;
        const Segment* last = &s;
        for (; j < segments.size(); ++j) {
            carried = last->beat + static_cast<double>(segments[j].start - last->start) *
                                       perSampleOf(*last, host.rate);
            if (!segments[j].running ||
                std::fabs(segments[j].beat - carried) > 2.0 * perSampleOf(*last, host.rate)) {
                break;
            }
            last = &segments[j];
        }
        const double end = j < segments.size() ? static_cast<double>(segments[j].start) : length;
        // The grid's clocks from the stretch's first clock received to its end, a clock within
        // a sample or two of the end being either side of it.
        std::size_t first = 0;
        while (first < clocks.size() && clocks[first] < from) {
            ++first;
        }
        std::size_t count = 0;
        for (std::size_t k = first; k < clocks.size() && clocks[k] < end; ++k) {
            ++count;
        }
        if (count == 0) {
            i = j - 1;
            continue;
        }
        const double firstPulse =
            std::round(host.beatAt(static_cast<std::int64_t>(clocks[first])) * clocksPerBeat);
        const double sample = clocksPerBeat * perSampleOf(*last, host.rate);
        const double endPulses =
            (host.beatAt(static_cast<std::int64_t>(end) - 1) + sample / clocksPerBeat) *
            clocksPerBeat;
        EXPECT_GE(static_cast<double>(count),
                  std::floor(endPulses - 2.0 * sample) - firstPulse + 1.0)
            << where << ": clocks from " << clocks[first] << " to " << end;
        EXPECT_LE(static_cast<double>(count), std::floor(endPulses + sample) - firstPulse + 1.0)
            << where << ": clocks from " << clocks[first] << " to " << end;
        i = j - 1;
    }
}

void expectMessages(const std::vector<Expected>& expected, const std::vector<MidiMessage>& received,
                    const std::string& where) {
    std::vector<const MidiMessage*> others;
    for (const MidiMessage& m : received) {
        if (m.bytes[0] != clockByte) {
            others.push_back(&m);
        }
    }
    const std::size_t n = std::min(others.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(others[i]->bytes, expected[i].bytes)
            << where << ": message " << i << " at " << others[i]->sample << ", expected at "
            << expected[i].sample;
        EXPECT_LE(std::fabs(static_cast<double>(others[i]->sample) - expected[i].sample),
                  expected[i].tolerance)
            << where << ": message " << i << " (" << int{expected[i].bytes[0]} << ")";
        // A clock goes with every Start and Continue, at its sample.
        if (expected[i].bytes[0] == startByte || expected[i].bytes[0] == continueByte) {
            const auto* next = others[i] + 1;
            EXPECT_TRUE(next < received.data() + received.size() && next->bytes[0] == clockByte &&
                        next->sample == others[i]->sample)
                << where << ": no clock with message " << i;
        }
    }
    EXPECT_EQ(others.size(), expected.size()) << where;
}

struct HostRun {
    std::uint32_t block;
    double rate;
    double bpm;
    bool everyCycle; // a position every cycle while rolling, as Ardour; else only at changes
};

// The host runs the script in cycles of the run's block, sending a position at the sample of
// every change and, when it sends one every cycle, at each cycle's start while rolling.
std::vector<MidiMessage> play(const HostScript& host, std::int64_t length, const HostRun& run,
                              const Controls& controls) {
    MidiClockRig rig(run.rate, static_cast<std::int32_t>(run.block));
    rig.messages = controls.messages;
    rig.clockWhileStopped = controls.clockWhileStopped;
    rig.resumeLead = controls.resumeLeadMs;
    rig.activate();
    auto message = [&](std::int64_t sample, std::int64_t frame) {
        const Segment& s = host.segmentAt(sample);
        HostPosition p = playingAt(frame, host.beatAt(sample), s.bpm, s.running ? 1.0 : 0.0);
        p.wideTypes = true;
        return p;
    };
    std::size_t next = 0;
    for (std::int64_t cycle = 0; cycle < length; cycle += run.block) {
        const std::int64_t end = std::min<std::int64_t>(cycle + run.block, length);
        std::vector<HostPosition> positions;
        if (run.everyCycle && host.segmentAt(cycle).running &&
            (next >= host.segments.size() || host.segments[next].start != cycle)) {
            positions.push_back(message(cycle, 0));
        }
        for (; next < host.segments.size() && host.segments[next].start < end; ++next) {
            const std::int64_t at = host.segments[next].start;
            positions.push_back(message(at, at - cycle));
        }
        rig.run(static_cast<std::uint32_t>(end - cycle), positions);
    }
    EXPECT_TRUE(rig.wellFormed);
    EXPECT_FALSE(rig.overran);
    return rig.received;
}

struct Scene {
    const char* name;
    std::function<void(HostScript&)> script;
    Controls controls;
};

const Scene scenes[] = {
    {"play from 0", [](HostScript& h) { h.at(0.77).play().runFor(3.0).stop().runFor(0.3); }, {}},
    {"play from a bar line", [](HostScript& h) { h.locate(8.0).at(0.5).play().runFor(3.0); }, {}},
    {"play from mid-16th", [](HostScript& h) { h.locate(5.125).at(0.5).play().runFor(3.0); }, {}},
    {"play from just before a 16th",
     [](HostScript& h) { h.locate(3.25 - 3.0 * h.perSample()).at(0.5).play().runFor(3.0); },
     {}},
    {"play from just after a 16th",
     [](HostScript& h) { h.locate(3.25 + 0.4 * h.perSample()).at(0.5).play().runFor(3.0); },
     {}},
    {"play from mid-bar with a resume lead",
     [](HostScript& h) { h.locate(6.3).at(0.5).play().runFor(3.0); },
     {2.0f, 0.0f, 700.0f}},
    {"loop of 2 bars", [](HostScript& h) { h.at(0.2).play().loop(0.0, 8.0, 5).runFor(0.2); }, {}},
    {"loop of 1.3 beats",
     [](HostScript& h) { h.at(0.2).play().loop(2.0, 3.3, 5).runFor(0.2); },
     {}},
    {"loop of 7 bars and a fraction",
     [](HostScript& h) { h.locate(4.0).at(0.2).play().loop(4.0, 4.0 + 28.37, 5).runFor(0.2); },
     {}},
    {"jumps forward and back",
     [](HostScript& h) {
         h.at(0.3)
             .play()
             .at(1.6)
             .locate(20.3776)
             .at(2.9)
             .locate(2.5216)
             .at(4.0)
             .locate(0.0)
             .at(4.5)
             .locate(16.0)
             .runFor(1.0);
     },
     {}},
    {"stop and play again",
     [](HostScript& h) { h.at(0.3).play().at(1.7).stop().at(2.5).play().runFor(2.0); },
     {}},
    {"locate while stopped",
     [](HostScript& h) {
         h.at(0.3).locate(9.37).at(0.6).locate(0.0).at(0.9).locate(13.0).at(1.2).play().runFor(2.0);
     },
     {}},
    {"tempo steps and a ramp",
     [](HostScript& h) {
         h.at(0.2)
             .play()
             .at(1.1)
             .tempo(150.0)
             .at(2.3)
             .tempo(70.0)
             .at(3.0)
             .ramp(130.0, 2.0)
             .runFor(1.0);
     },
     {}},
    {"before beat 0 and beyond the pointer's range",
     [](HostScript& h) {
         h.locate(-1.5).at(0.2).play().at(3.0).locate(4200.0).at(4.5).stop().at(4.8).play().runFor(
             1.0);
     },
     {}},
    {"clock only",
     [](HostScript& h) { h.at(0.3).play().at(1.6).locate(20.3776).at(2.9).stop().runFor(0.5); },
     {0.0f, 0.0f, 0.0f}},
    {"Start, Stop, Continue",
     [](HostScript& h) {
         h.at(0.3).play().at(1.6).locate(20.3776).at(2.9).stop().at(3.3).play().runFor(1.0);
     },
     {1.0f, 0.0f, 0.0f}},
    {"clock while stopped",
     [](HostScript& h) {
         h.at(0.3)
             .locate(5.125)
             .at(0.77)
             .play()
             .at(2.0)
             .stop()
             .at(2.8)
             .locate(0.0)
             .at(3.1)
             .play()
             .runFor(1.0);
     },
     {2.0f, 1.0f, 0.0f}},
};

TEST(MidiClock, ScenesAgainstTheHostsGrid) {
    const HostRun runs[] = {
        {1, 48000.0, 120.0, false},    {64, 44100.0, 97.3, true},  {512, 48000.0, 60.0, true},
        {4096, 44100.0, 120.0, false}, {64, 48000.0, 60.0, false}, {512, 44100.0, 97.3, false},
        {4096, 48000.0, 97.3, true},
    };
    for (const Scene& scene : scenes) {
        for (const HostRun& run : runs) {
            const std::string where =
                std::string(scene.name) + ", block " + std::to_string(run.block) + ", " +
                std::to_string(static_cast<int>(run.rate)) + " Hz, " + std::to_string(run.bpm) +
                " bpm" + (run.everyCycle ? ", every cycle" : ", changes only");
            HostScript host(run.rate, run.bpm);
            scene.script(host);
            const std::int64_t length = host.now;
            // A sample a cycle is slow: for the scenes of short stretches only.
            if (run.block == 1 && static_cast<double>(length) > 20.0 * run.rate) {
                continue;
            }
            const std::vector<MidiMessage> received = play(host, length, run, scene.controls);
            expectMessages(expectedMessages(host, scene.controls, length), received, where);
            expectClocksOnGrid(host, received, scene.controls, length, where);
            if (scene.controls.messages == 2.0f) {
                expectReceiverOnGrid(host, received, where);
            }
        }
    }
}

// Output buffers too small for a run's messages: each run keeps the earliest of them that fit,
// in order, well formed, and nothing is written past the capacity; a buffer too small for a
// sequence's header is left alone.
TEST(MidiClock, ATinyOutputKeepsTheEarliestMessagesAndWritesNothingPastIt) {
    // Play from 0; a jump to beat 16 inside a run (Stop, pointer, Continue and a clock at one
    // sample); the clocks of the runs between.
    const std::vector<std::vector<HostPosition>> runs = {
        {playingAt(0, 0.0, 120.0)}, {}, {playingAt(300, 16.0, 120.0)}, {}};
    auto record = [&](std::uint32_t capacity) {
        MidiClockRig rig(48000.0, 4096, capacity);
        rig.activate();
        std::vector<std::vector<MidiMessage>> byRun;
        for (const auto& positions : runs) {
            const std::size_t before = rig.received.size();
            rig.run(4096, positions);
            byRun.emplace_back(rig.received.begin() + static_cast<std::ptrdiff_t>(before),
                               rig.received.end());
        }
        EXPECT_TRUE(rig.wellFormed) << capacity;
        EXPECT_FALSE(rig.overran) << capacity;
        return byRun;
    };
    const auto full = record(1 << 16);
    ASSERT_GE(full[2].size(), 4u);
    // Sequence header 16 bytes, each event 16 and its body padded to 8.
    for (std::uint32_t capacity : {0u, 8u, 15u, 16u, 39u, 40u, 64u, 88u, 100u}) {
        const auto tiny = record(capacity);
        const std::size_t fits = capacity < 16 ? 0 : (capacity - 16) / 24;
        for (std::size_t run = 0; run < runs.size(); ++run) {
            const std::size_t kept = std::min(fits, full[run].size());
            ASSERT_EQ(tiny[run].size(), kept) << capacity << " bytes, run " << run;
            for (std::size_t i = 0; i < kept; ++i) {
                EXPECT_EQ(tiny[run][i].sample, full[run][i].sample);
                EXPECT_EQ(tiny[run][i].bytes, full[run][i].bytes);
            }
        }
    }
}

// The controls at values a host should not send: taken at the nearest they allow.
TEST(MidiClock, ControlsOutOfRangeAreTakenAtTheNearestTheyAllow) {
    struct Case {
        float messages, lead;
        std::vector<std::uint8_t> expected; // the statuses before the first clock
    };
    const Case cases[] = {
        {7.0f, 0.0f, {pointerByte, continueByte}}, {-3.0f, 0.0f, {}},
        {NAN, 0.0f, {pointerByte, continueByte}},  {1.4f, 0.0f, {continueByte}},
        {2.0f, 1e9f, {pointerByte, continueByte}}, {2.0f, NAN, {pointerByte, continueByte}},
    };
    for (const Case& c : cases) {
        MidiClockRig rig(48000.0, 512);
        rig.messages = c.messages;
        rig.resumeLead = c.lead;
        rig.activate();
        rig.run(512, {playingAt(0, 5.1, 120.0)});
        for (int i = 0; i < 400; ++i) {
            rig.run(512);
        }
        std::vector<std::uint8_t> before;
        std::size_t continued = 0;
        for (const MidiMessage& m : rig.received) {
            if (m.bytes[0] == clockByte) {
                break;
            }
            before.push_back(m.bytes[0]);
            continued = m.sample;
        }
        EXPECT_EQ(before, c.expected) << c.messages << ", " << c.lead;
        // The greatest lead is 2 s: the Continue at the first 16th 2 s (4 beats) on.
        if (c.lead > 2000.0f) {
            EXPECT_NEAR(static_cast<double>(continued), (9.25 - 5.1) * 24000.0, 1.0);
        }
    }
}

// A host that sends nonsense (tempo, bar, beat and speed not finite, negative, zero or huge):
// every sequence well formed and within its capacity, only the five messages, every pointer a
// 16th that exists; once the host is sane again, Start at its play from 0 and every clock
// from there on the grid.
TEST(MidiClock, NonsenseFromTheHostGivesSoundMessagesAndTheClockComesBack) {
    const double wild[] = {NAN, INFINITY, -INFINITY, -1.0, 0.0, 1e300, -1e9, 1e-300, 3e6};
    MidiClockRig rig(48000.0, 256);
    rig.clockWhileStopped = 1.0f;
    rig.activate();
    std::uint32_t seed = 12345;
    auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        return wild[(seed >> 16) % (sizeof wild / sizeof wild[0])];
    };
    for (int cycle = 0; cycle < 400; ++cycle) {
        HostPosition p = playingAt(cycle % 7 * 30, 4.0 * cycle, 120.0, 1.0);
        p.bar = pick();
        p.barBeat = pick();
        p.beatsPerMinute = cycle % 3 == 0 ? 120.0 : pick();
        p.speed = cycle % 5 == 0 ? 1.0 : pick();
        p.beatsPerBar = cycle % 4 == 0 ? 4.0 : pick();
        p.allDoubles = true;
        rig.run(256, {p});
    }
    const std::size_t sane = rig.samples;
    const std::size_t before = rig.received.size();
    rig.run(256, {playingAt(0, 0.0, 120.0)});
    for (int cycle = 0; cycle < 400; ++cycle) {
        rig.run(256);
    }
    EXPECT_TRUE(rig.wellFormed);
    EXPECT_FALSE(rig.overran);
    for (const MidiMessage& m : rig.received) {
        const std::uint8_t status = m.bytes[0];
        EXPECT_TRUE(status == clockByte || status == startByte || status == continueByte ||
                    status == stopByte || status == pointerByte)
            << int{status};
        EXPECT_EQ(m.bytes.size(), status == pointerByte ? 3u : 1u);
        if (status == pointerByte) {
            EXPECT_LT(m.bytes[1] | m.bytes[2], 0x80);
        }
    }
    const std::vector<MidiMessage> after(rig.received.begin() + static_cast<std::ptrdiff_t>(before),
                                         rig.received.end());
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const MidiMessage& m) {
        return m.bytes[0] == startByte && m.sample == sane;
    }));
    std::size_t clocks = 0;
    for (const MidiMessage& m : after) {
        if (m.bytes[0] == clockByte && m.sample >= sane + 48000) {
            const double pulses = static_cast<double>(m.sample - sane) / 1000.0;
            EXPECT_LE(std::fabs(pulses - std::round(pulses)) * 1000.0, onGrid) << m.sample;
            ++clocks;
        }
    }
    EXPECT_NEAR(static_cast<double>(clocks), (401.0 * 256.0 - 48000.0) / 1000.0, 1.0);
}

} // namespace
} // namespace tactorium::testing
