// What users do with a host's transport (play from a position, loop a range, jump, stop and
// start again, change the tempo at once or in steps), played through the loaded plug-in file by
// a host that splits its blocks at every change, as real hosts do: a change takes effect at the
// first sample of a new call. The outputs are held against the host's pulse grid from the first
// sample after every change on, since that is where people listen.
#include "host/host_request.h"
#include "host/time_info.h"
#include "host_kit/module_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/request_handler.h"
#include "host_kit/timeline.h"
#include "host_kit/transport_driver.h"
#include "tests/plugin/pin_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tactorium::testing {
namespace {

constexpr std::size_t pulsePin = 0;
constexpr std::size_t barPin = 1;
constexpr std::size_t tempoPin = 2;
constexpr std::size_t transportPin = 3;
constexpr float pulseHigh = 0.5f;
constexpr float barHigh = 0.5f;
constexpr float transportRunning = 1.0f;
constexpr std::int64_t beatsPerBar = 4;
// The module's sample clock at the host's sample 0.
constexpr std::uint32_t clockStart = 1000;
// A tempo change by this factor or more may leave the pending tick far from the grid, and the
// clock may then cut the pulse in progress as at a jump.
constexpr double cuttingTempoRatio = 1.5;
// How far the grid's times, worked out in double from the host's position, may lie from the
// exact ones: a boundary on a whole sample may come out just below it.
constexpr double gridRounding = 1e-6;
// The lock measures an error in single precision: a tick it places from a stray position may
// lie this fraction of the stray further off.
constexpr double lockRounding = 1e-3;
// Scenes this short are also played in blocks of one sample.
constexpr std::uint64_t shortScene = 130000;
// Problems told per scene and setting; the rest are counted.
constexpr std::size_t toldProblems = 4;

enum class ChangeKind {
    Play,     // locate to the beat, then run
    Continue, // run from where the transport stopped, as a DAW's play does
    Start,    // run from where the host's beat count has gone on to meanwhile
    Stop,
    JumpTo, // locate to the beat
    JumpBy, // locate by the beats from where the transport stands
    Tempo,
};

// A change at a sample of the host's; a beat is `beats` plus `pulses` of the divide in use,
// so that one scene lands mid-pulse, or a fraction of a pulse away, at every divide.
struct Change {
    std::uint64_t sample;
    ChangeKind kind;
    double beats = 0.0;
    double pulses = 0.0;
};

struct Scene {
    const char* name;
    double startBeat;
    double tempo;
    bool running;
    std::uint64_t length;
    std::vector<Change> changes; // in sample order, after sample 0
};

struct Setting {
    double rate;
    std::int32_t divide;
    std::uint32_t block;
};

// How the host's reported positions stray from its own transport, call by call: none; each
// call off by up to `amount` samples (seeded); the calls at `every` samples off by `amount`
// (ahead where positive); or every position rounded to the nearest 1/`amount` beat.
struct Wobble {
    enum class Kind { None, Uniform, Single, Rounded };
    Kind kind = Kind::None;
    double amount = 0.0;
    std::uint64_t every = 0;
    std::uint64_t seed = 0;

    // The most, in samples, that a call's position lies off the host's transport.
    double reach(const Setting& setting, double tempo) const {
        if (kind == Kind::Rounded) {
            return 0.5 / amount * setting.rate * 60.0 / tempo;
        }
        return std::fabs(amount);
    }
};

// Tempo changes every `period` samples from `from` on, from the tempo `first` by `step` each,
// `count` of them: a ramp as a host sends one.
std::vector<Change> tempoSteps(std::uint64_t from, std::uint64_t period, double first, double step,
                               int count) {
    std::vector<Change> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back(
            {from + static_cast<std::uint64_t>(i) * period, ChangeKind::Tempo, first + step * i});
    }
    return steps;
}

// The change, `count` times, every `period` samples.
std::vector<Change> every(std::uint64_t period, int count, Change change) {
    std::vector<Change> changes;
    for (int i = 1; i <= count; ++i) {
        change.sample = period * static_cast<std::uint64_t>(i);
        changes.push_back(change);
    }
    return changes;
}

std::vector<Scene> scenes() {
    using enum ChangeKind;
    return {
        {"PlaysFromBeatZeroAtTheFirstCall", 0.0, 120.0, true, 100000, {}},
        {"PlaysFromBeatZeroAfterRunningFree", 0.0, 120.0, false, 100000, {{3001, Play, 0.0}}},
        {"PlaysFromABarLine", 8.0, 120.0, false, 100000, {{5000, Play, 8.0}}},
        {"PlaysFromTheMiddleOfAPulse", 2.0, 120.0, false, 100000, {{4000, Play, 2.0, 0.5}}},
        {"PlaysFromAnOffGridBeat", 2.3, 120.0, false, 100000, {{4000, Play, 2.3}}},
        {"LoopsBackToBeatZero", 0.0, 120.0, true, shortScene, every(37003, 3, {0, JumpTo, 0.0})},
        {"LoopsALongRangeBackToBeatZero", 0.0, 120.0, true, 4 * 91949,
         every(91949, 3, {0, JumpTo, 0.0})},
        {"LoopsBackToAPositionOffTheGrid", 0.514375, 120.0, true, shortScene,
         every(33301, 3, {0, JumpTo, 0.514375})},
        {"LoopsBackToAnotherPositionOffTheGrid", 3.3, 120.0, true, shortScene,
         every(41017, 2, {0, JumpTo, 3.3})},
        {"JumpsByWholeBeats",
         0.0,
         120.0,
         true,
         120000,
         {{20011, JumpBy, 1.0}, {50023, JumpBy, -3.0}, {80021, JumpBy, 3.0}}},
        {"JumpsByFractionsOfAPulse",
         0.0,
         120.0,
         true,
         125000,
         {{15013, JumpBy, 0.0, 0.3}, {40009, JumpBy, 0.0, -0.45}, {95003, JumpBy, 0.0, -0.7}}},
        {"JumpsByLessThanAQuarterPulse",
         0.0,
         120.0,
         true,
         125000,
         {{40009, JumpBy, 0.0, 0.2}, {80021, JumpBy, 0.0, -0.15}}},
        {"JumpsBySeveralBars",
         16.0,
         120.0,
         true,
         125000,
         {{30011, JumpBy, 8.0}, {60013, JumpBy, -12.0}, {90019, JumpBy, 16.0}}},
        {"StopsAndContinues",
         0.0,
         120.0,
         true,
         125000,
         {{30011, Stop}, {50021, Continue}, {80027, Stop}, {80539, Continue}}},
        {"StopsAndStartsWhereTheCountWentOn",
         0.0,
         120.0,
         true,
         100000,
         {{30011, Stop}, {50021, Start}}},
        {"GoesFrom10To120BpmWhileStopped",
         0.0,
         10.0,
         false,
         160000,
         {{20000, Tempo, 120.0}, {60000, Play, 0.0}}},
        {"GoesFrom120To10BpmWhileStopped",
         0.0,
         120.0,
         false,
         400000,
         {{20000, Tempo, 10.0}, {100000, Play, 0.0}}},
        {"GoesFrom10To120BpmWhileRunning", 0.0, 10.0, true, 200000, {{20000, Tempo, 120.0}}},
        {"GoesFrom120To10BpmWhileRunning", 0.0, 120.0, true, 480000, {{30011, Tempo, 10.0}}},
        {"StepsFrom120To90BpmWhileRunning", 0.0, 120.0, true, 160000,
         tempoSteps(20000, 1024, 119.0, -1.0, 30)},
        {"RampsFrom100To130BpmWhileRunning", 0.0, 100.0, true, 120000,
         tempoSteps(20000, 128, 100.25, 0.25, 120)},
    };
}

std::vector<Setting> settingsFor(const Scene& scene) {
    std::vector<Setting> settings;
    for (double rate : {44100.0, 48000.0}) {
        for (std::int32_t divide : {1, 4, 24, 64}) {
            for (std::uint32_t block : {1u, 64u, 512u, 4096u}) {
                if (block > 1 || scene.length <= shortScene) {
                    settings.push_back({rate, divide, block});
                }
            }
        }
    }
    return settings;
}

// The transport between two changes, as the host has it.
struct Stretch {
    std::uint64_t begin;
    std::uint64_t end;
    hostkit::Timeline timeline;
    // Whether the change at `begin` may cut the pulse in progress.
    bool cuts;
    // Whether the position flows on through `begin` (only the tempo changed there).
    bool flowsOn;
    std::string change;
};

struct Recording {
    // Per output, in the module's pin order: the level and the announcements at each sample.
    std::vector<std::vector<float>> levels;
    std::vector<std::vector<std::uint8_t>> announced;
    std::vector<std::string> strays; // announcements outside the scene or of unknown pins
    std::vector<Stretch> stretches;
};

std::string describe(const Change& change) {
    std::ostringstream text;
    switch (change.kind) {
    case ChangeKind::Play:
        text << "play from beat " << change.beats << " + " << change.pulses << " pulses";
        break;
    case ChangeKind::Continue:
        text << "continue";
        break;
    case ChangeKind::Start:
        text << "start";
        break;
    case ChangeKind::Stop:
        text << "stop";
        break;
    case ChangeKind::JumpTo:
        text << "jump to beat " << change.beats;
        break;
    case ChangeKind::JumpBy:
        text << "jump by " << change.beats << " beats + " << change.pulses << " pulses";
        break;
    case ChangeKind::Tempo:
        text << "tempo " << change.beats;
        break;
    }
    return text.str();
}

// The host's changes for a scene's change, with its beat in pulses of the divide in use.
void addHostChanges(const Change& change, std::int32_t divide,
                    std::vector<hostkit::TransportChange>& changes) {
    using Kind = hostkit::TransportChange::Kind;
    const std::uint64_t at = change.sample;
    const double beat = change.beats + change.pulses / divide;
    switch (change.kind) {
    case ChangeKind::Play:
        changes.push_back({at, Kind::Jump, beat});
        changes.push_back({at, Kind::Start});
        break;
    case ChangeKind::Continue:
        changes.push_back({at, Kind::JumpBy, 0.0});
        changes.push_back({at, Kind::Start});
        break;
    case ChangeKind::Start:
        changes.push_back({at, Kind::Start});
        break;
    case ChangeKind::Stop:
        changes.push_back({at, Kind::Stop});
        break;
    case ChangeKind::JumpTo:
        changes.push_back({at, Kind::Jump, beat});
        break;
    case ChangeKind::JumpBy:
        changes.push_back({at, Kind::JumpBy, beat});
        break;
    case ChangeKind::Tempo:
        changes.push_back({at, Kind::Tempo, change.beats});
        break;
    }
}

// One instance played along one scene by the host kit's block loop: blocks of the setting's
// length from sample 0, each split at the changes in it.
class SceneHost : public hostkit::RequestHandler, hostkit::BlockObserver {
  public:
    SceneHost(PluginEntry entry, const Setting& setting, const Scene& scene,
              const Wobble& wobble = {})
        : setting(setting), scene(scene), wobble(wobble), random(wobble.seed),
          instance(entry, this),
          driver(instance,
                 hostkit::Timeline(setting.rate, scene.tempo, scene.startBeat, scene.running),
                 clockStart) {
        drawOffset(0, setting.block);
    }

    bool play(Recording& recording) {
        if (!instance.created()) {
            return false;
        }
        // Before Open, which asks for the pin count.
        pins = takePinCensus(instance);
        instance.bringUp(static_cast<float>(setting.rate),
                         static_cast<std::int32_t>(setting.block));
        const std::size_t outputCount = instance.getOutputCount();
        if (outputCount <= transportPin || pins.choicePin < 0) {
            return false;
        }
        buffers.resize(outputCount);
        recording.levels.resize(outputCount);
        recording.announced.resize(outputCount);
        for (std::size_t output = 0; output < outputCount; ++output) {
            buffers[output].assign(setting.block, 0.0f);
            instance.connectOutput(output, buffers[output].data());
            recording.levels[output].assign(scene.length, 0.0f);
            recording.announced[output].assign(scene.length, 0);
        }
        std::vector<hostkit::TransportChange> changes{
            {0, hostkit::TransportChange::Kind::PinValue, 0.0, pins.choicePin, setting.divide}};
        for (const Change& change : scene.changes) {
            addHostChanges(change, setting.divide, changes);
        }
        driver.schedule(std::move(changes));
        seen = &recording;
        recording.stretches.push_back(
            {0, scene.length, driver.getTimeline(), true, false, "the first call"});
        driver.play(scene.length, setting.block, *this);
        seen = nullptr;
        return true;
    }

  private:
    // A new stretch from the changes at `sample`.
    void changed(std::uint64_t sample) noexcept override {
        Stretch stretch{sample, scene.length, driver.getTimeline(), false, true, ""};
        double tempoBefore = seen->stretches.back().timeline.getTempo();
        for (; described < scene.changes.size() && scene.changes[described].sample == sample;
             ++described) {
            const Change& change = scene.changes[described];
            if (change.kind == ChangeKind::Tempo) {
                const double ratio =
                    std::max(tempoBefore, change.beats) / std::min(tempoBefore, change.beats);
                stretch.cuts = stretch.cuts || ratio >= cuttingTempoRatio;
                tempoBefore = change.beats;
            } else {
                // A stop cuts nothing: the clock runs on free from where it was.
                stretch.cuts = stretch.cuts || change.kind != ChangeKind::Stop;
                stretch.flowsOn = false;
            }
            stretch.change += (stretch.change.empty() ? "" : ", ") + describe(change);
        }
        seen->stretches.back().end = sample;
        seen->stretches.push_back(stretch);
    }

    void called(const hostkit::BlockCall& call) noexcept override {
        const auto length = static_cast<std::int64_t>(call.to - call.from);
        for (std::size_t output = 0; output < buffers.size(); ++output) {
            std::copy(buffers[output].begin() + call.offset,
                      buffers[output].begin() + call.offset + length,
                      seen->levels[output].begin() + static_cast<std::int64_t>(call.from));
        }
        drawOffset(call.to, call.to - call.blockStart < setting.block
                                ? call.blockStart + setting.block - call.to
                                : setting.block);
    }

    // The next call's stray from the host's transport, in samples, for a call from `from` that
    // lasts at most `length`: a 64-bit LCG, the same in every build.
    void drawOffset(std::uint64_t from, std::uint64_t length) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(random >> 11) * 0x1p-53;
        switch (wobble.kind) {
        case Wobble::Kind::Uniform:
            offset = wobble.amount * (2.0 * unit - 1.0);
            break;
        case Wobble::Kind::Single:
            offset = from / wobble.every != (from + length - 1) / wobble.every && from > 0
                         ? wobble.amount
                         : 0.0;
            break;
        case Wobble::Kind::None:
        case Wobble::Kind::Rounded:
            offset = 0.0;
            break;
        }
    }

    void outputChanged(HostRecord*, std::int32_t pin, std::int32_t,
                       std::uint32_t time) noexcept override {
        if (seen != nullptr) {
            note(time, pin);
        }
    }
    std::uint32_t answerSampleClock(HostRecord*) noexcept override { return clockStart; }
    std::intptr_t answerPinCount(HostRecord*) noexcept override { return pins.pins; }
    const TimeInfo* answerTimeInfo(HostRecord*) noexcept override {
        answer = *driver.answerTimeInfo();
        if (wobble.kind == Wobble::Kind::Rounded) {
            answer.beatPosition = std::round(answer.beatPosition * wobble.amount) / wobble.amount;
        } else {
            answer.beatPosition += offset * driver.getTimeline().beatsPerSample();
        }
        return &answer;
    }

    void note(std::uint32_t time, std::int32_t pin) {
        const std::uint32_t sample = time - clockStart;
        std::size_t output = 0;
        while (output < instance.getOutputCount() && instance.outputPin(output) != pin) {
            ++output;
        }
        if (output == instance.getOutputCount() || sample >= scene.length) {
            seen->strays.push_back("pin " + std::to_string(pin) + " at sample " +
                                   std::to_string(sample));
            return;
        }
        std::uint8_t& count = seen->announced[output][sample];
        count = static_cast<std::uint8_t>(std::min(count + 1, 255));
    }

    const Setting& setting;
    const Scene& scene;
    const Wobble wobble;
    std::uint64_t random;
    double offset = 0.0; // the current call's stray, in samples
    TimeInfo answer{};
    std::vector<std::vector<float>> buffers;
    Recording* seen = nullptr;
    std::size_t described = 0; // scene changes told in a stretch so far
    hostkit::ModuleInstance instance;
    PinCensus pins;
    hostkit::TransportDriver driver;
};

// A pulse boundary of the host's grid: its exact time in samples, in double, and its number
// (beat times divide).
struct Boundary {
    double at;
    std::int64_t pulse;
};

double pulsesPerSample(const Stretch& stretch, std::int32_t divide) {
    return divide * stretch.timeline.beatsPerSample();
}

// The grid's boundaries from `from` (exclusive) to `to` (inclusive), in samples.
std::vector<Boundary> boundaries(const Stretch& stretch, std::int32_t divide, double from,
                                 double to) {
    const double perSample = pulsesPerSample(stretch, divide);
    const double first = stretch.timeline.beatAt(stretch.begin) * divide;
    const auto begin = static_cast<double>(stretch.begin);
    std::vector<Boundary> found;
    for (auto pulse = static_cast<std::int64_t>(std::floor(first + (from - begin) * perSample));;
         ++pulse) {
        const double at = begin + (static_cast<double>(pulse) - first) / perSample;
        if (at > to) {
            return found;
        }
        if (at > from) {
            found.push_back({at, pulse});
        }
    }
}

class SceneChecker {
  public:
    // `stray`: how far, in samples, the host's positions may lie off its transport; every
    // edge may lie that much further off the grid, and a run be twice that much shorter.
    SceneChecker(const Setting& setting, const Scene& scene, const Recording& recording,
                 double stray = 0.0)
        : setting(setting), scene(scene), seen(recording), stray(stray) {}

    std::vector<std::string> problems() {
        for (const std::string& stray : seen.strays) {
            tell(0, "an announcement outside the scene: " + stray);
        }
        findRisingEdges();
        checkLevels();
        checkAnnouncements();
        checkRuns();
        checkGrid();
        return found;
    }

  private:
    float level(std::size_t pin, std::uint64_t sample) const { return seen.levels[pin][sample]; }
    float before(std::size_t pin, std::uint64_t sample) const {
        return sample == 0 ? 0.0f : seen.levels[pin][sample - 1];
    }
    const Stretch& stretchAt(std::uint64_t sample) const {
        return *std::find_if(seen.stretches.begin(), seen.stretches.end(),
                             [&](const Stretch& s) { return sample < s.end; });
    }
    double halfPulse(const Stretch& stretch) const {
        return 0.5 / pulsesPerSample(stretch, setting.divide);
    }

    void tell(std::uint64_t sample, const std::string& what) {
        std::ostringstream text;
        text << "sample " << sample;
        if (!seen.stretches.empty() && sample < scene.length) {
            const Stretch& stretch = stretchAt(sample);
            text << " (stretch " << stretch.begin << " to " << stretch.end << " after "
                 << stretch.change << ", host beat " << stretch.timeline.hostBeatAt(sample) << ")";
        }
        text << ": " << what;
        found.push_back(text.str());
    }

    // A rising edge of "Pulse Out" is a sample where it is high and was low before, or where
    // it was set twice (low, then high again): a pulse cut and restarted at that sample.
    void findRisingEdges() {
        rising.assign(scene.length, false);
        for (std::uint64_t s = 0; s < scene.length; ++s) {
            rising[s] = level(pulsePin, s) == pulseHigh &&
                        (before(pulsePin, s) == 0.0f || seen.announced[pulsePin][s] >= 2);
            if (level(pulsePin, s) == 0.0f && before(pulsePin, s) == 0.0f &&
                seen.announced[pulsePin][s] >= 2) {
                tell(s, "\"Pulse Out\" rises and falls at one sample: a pulse of no length");
            }
        }
    }

    void checkLevels() {
        for (const Stretch& stretch : seen.stretches) {
            const float transport = stretch.timeline.getRunning() ? transportRunning : 0.0f;
            const double tempoLevel = stretch.timeline.getTempo() * 0.1;
            for (std::uint64_t s = stretch.begin; s < stretch.end; ++s) {
                const float pulse = level(pulsePin, s);
                const float bar = level(barPin, s);
                if (pulse != 0.0f && pulse != pulseHigh) {
                    tell(s, "\"Pulse Out\" at " + std::to_string(pulse));
                }
                if (bar != 0.0f && !(bar == barHigh && pulse == pulseHigh)) {
                    tell(s, "\"Bar Start\" at " + std::to_string(bar) + " while \"Pulse Out\" is " +
                                std::to_string(pulse));
                }
                if (level(transportPin, s) != transport) {
                    tell(s, "\"Transport Run\" at " + std::to_string(level(transportPin, s)) +
                                " where the host's transport " +
                                (stretch.timeline.getRunning() ? "runs" : "is stopped"));
                }
                if (!(std::fabs(level(tempoPin, s) - tempoLevel) <= 1e-5 * tempoLevel)) {
                    tell(s, "\"Tempo Out\" at " + std::to_string(level(tempoPin, s)) +
                                " where the host's tempo is " +
                                std::to_string(stretch.timeline.getTempo()));
                }
            }
        }
    }

    // Every change of a level is announced at its sample. The two-level outputs are announced
    // an odd number of times where they change and an even number where they do not (a pulse
    // cut and restarted at one sample).
    void checkAnnouncements() {
        for (std::size_t pin = 0; pin < seen.levels.size(); ++pin) {
            for (std::uint64_t s = 0; s < scene.length; ++s) {
                const bool changed = level(pin, s) != before(pin, s);
                const unsigned count = seen.announced[pin][s];
                const bool agrees =
                    pin == tempoPin ? (!changed || count > 0) : changed == (count % 2 == 1);
                if (!agrees) {
                    tell(s, "pin " + std::to_string(pin) + " announced " + std::to_string(count) +
                                " times where its level went from " +
                                std::to_string(before(pin, s)) + " to " +
                                std::to_string(level(pin, s)));
                }
            }
        }
    }

    bool cutAround(std::uint64_t from, std::uint64_t to) const {
        return std::any_of(seen.stretches.begin(), seen.stretches.end(), [&](const Stretch& s) {
            return s.cuts && from <= s.begin && s.begin <= to;
        });
    }

    // Every complete high or low run of "Pulse Out" lasts at least the grid's half-pulse less
    // 2 samples, at the shortest half-pulse of the stretches it lies in, except the runs that
    // hold the sample before or at a change that may cut them. While the transport is stopped,
    // where nothing else counts the pulses, no run is longer than the longest half-pulse and 2
    // samples.
    void checkRuns() {
        std::uint64_t runStart = 0;
        for (std::uint64_t s = 1; s <= scene.length; ++s) {
            if (s < scene.length && level(pulsePin, s) == before(pulsePin, s) && !rising[s]) {
                continue;
            }
            if (runStart > 0 && s < scene.length && !cutAround(runStart, s)) {
                checkRun(runStart, s);
            }
            runStart = s;
        }
    }

    void checkRun(std::uint64_t from, std::uint64_t to) {
        double shortest = INFINITY;
        double longest = 0.0;
        bool stoppedOnly = true;
        for (const Stretch& stretch : seen.stretches) {
            if (stretch.begin < to && from < stretch.end) {
                shortest = std::min(shortest, halfPulse(stretch));
                longest = std::max(longest, halfPulse(stretch));
                stoppedOnly = stoppedOnly && !stretch.timeline.getRunning();
            }
        }
        const auto length = static_cast<double>(to - from);
        const char* what = level(pulsePin, from) == pulseHigh ? "a pulse" : "a gap";
        std::ostringstream text;
        if (length < shortest - 2.0 * stray - 2.0) {
            text << what << " of " << length << " samples, to sample " << to
                 << ", where the grid's half-pulse is " << shortest;
            tell(from, text.str());
        } else if (stoppedOnly && length > longest + 2.0) {
            text << what << " of " << length << " samples while stopped, to sample " << to
                 << ", where the half-pulse is " << longest;
            tell(from, text.str());
        }
    }

    // The boundaries that a running stretch answers for: those from its first sample on, or
    // less than a sample before it, up to those less than a sample before its end, which are
    // due at the next change. Where the position flows on through the change, the boundaries
    // less than a sample before it are the last stretch's, at its tempo, and the ones that
    // stretch answered for are not counted again.
    std::vector<Boundary> expectedIn(std::size_t index) const {
        const Stretch& stretch = seen.stretches[index];
        const auto begin = static_cast<double>(stretch.begin);
        const auto last = static_cast<double>(stretch.end) - 1.0;
        if (!stretch.flowsOn || index == 0 || !seen.stretches[index - 1].timeline.getRunning()) {
            return boundaries(stretch, setting.divide, begin - 1.0, last);
        }
        const Stretch& previous = seen.stretches[index - 1];
        std::vector<Boundary> expected = boundaries(previous, setting.divide, begin - 1.0, begin);
        auto reached = static_cast<std::int64_t>(
            std::floor(previous.timeline.beatAt(stretch.begin) * setting.divide));
        if (!expected.empty()) {
            reached = std::max(reached, expected.back().pulse);
        }
        for (const Boundary& b : boundaries(stretch, setting.divide, begin - 1.0, last)) {
            if (b.pulse > reached) {
                expected.push_back(b);
            }
        }
        return expected;
    }

    // While the transport runs: every rising edge within a sample of its boundary of the
    // host's grid, as many edges as boundaries, and "Bar Start" over the whole high half of
    // the first pulse of every bar and nowhere else.
    void checkGrid() {
        for (std::size_t index = 0; index < seen.stretches.size(); ++index) {
            const Stretch& stretch = seen.stretches[index];
            if (!stretch.timeline.getRunning()) {
                continue;
            }
            const std::vector<Boundary> expected = expectedIn(index);
            std::vector<std::uint64_t> edges;
            for (std::uint64_t s = stretch.begin; s < stretch.end; ++s) {
                if (rising[s]) {
                    edges.push_back(s);
                }
            }
            const std::size_t paired = std::min(edges.size(), expected.size());
            std::size_t j = 0;
            for (; j < paired; ++j) {
                if (!(std::fabs(static_cast<double>(edges[j]) - expected[j].at) <=
                      1.0 + stray + gridRounding + stray * lockRounding)) {
                    break;
                }
                checkBar(edges[j], expected[j]);
            }
            if (j < paired || edges.size() != expected.size()) {
                std::ostringstream text;
                text.precision(17);
                text << edges.size() << " rising edges where the grid has " << expected.size();
                if (j < paired) {
                    text << "; edge " << j << " at sample " << edges[j] << " where pulse "
                         << expected[j].pulse << " is at " << expected[j].at;
                } else if (j < expected.size()) {
                    text << "; no edge for pulse " << expected[j].pulse << " at " << expected[j].at;
                } else {
                    text << "; an edge at sample " << edges[j] << " beyond the grid's";
                }
                tell(j < paired ? edges[j] : stretch.begin, text.str());
            }
        }
    }

    void checkBar(std::uint64_t edge, const Boundary& boundary) {
        const std::int64_t perBar = beatsPerBar * setting.divide;
        const bool barFirst = ((boundary.pulse % perBar) + perBar) % perBar == 0;
        const float expected = barFirst ? barHigh : 0.0f;
        for (std::uint64_t s = edge;
             s < scene.length && level(pulsePin, s) == pulseHigh && (s == edge || !rising[s]);
             ++s) {
            if (level(barPin, s) != expected) {
                tell(s, std::string("\"Bar Start\" ") + (barFirst ? "low" : "high") + " on pulse " +
                            std::to_string(boundary.pulse) + " that rose at " +
                            std::to_string(edge));
                return;
            }
        }
    }

    const Setting& setting;
    const Scene& scene;
    const Recording& seen;
    const double stray;
    std::vector<bool> rising;
    std::vector<std::string> found;
};

void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

template <class Param> class LoadedPlugin : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.load(TACTORIUM_PLUGIN_PATH, error)) << error;
    }
    hostkit::PluginLibrary library;
};

using TransportScene = LoadedPlugin<Scene>;

TEST_P(TransportScene, HoldsToTheHostsGridFromTheChangeOn) {
    const Scene& scene = GetParam();
    for (const Setting& setting : settingsFor(scene)) {
        const std::string where = std::string(scene.name) + " at " +
                                  std::to_string(static_cast<int>(setting.rate)) + " Hz, divide " +
                                  std::to_string(setting.divide) + ", blocks of " +
                                  std::to_string(setting.block);
        Recording recording;
        SceneHost host(library.getEntry(), setting, scene);
        ASSERT_TRUE(host.play(recording))
            << where << ": no instance with the clock's outputs and a choice input";
        const std::vector<std::string> problems =
            SceneChecker(setting, scene, recording).problems();
        for (std::size_t i = 0; i < problems.size() && i < toldProblems; ++i) {
            ADD_FAILURE() << where << ": " << problems[i];
        }
        if (problems.size() > toldProblems) {
            ADD_FAILURE() << where << ": " << problems.size() - toldProblems << " more problems";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, TransportScene, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

struct WobbleScene {
    const char* name;
    Wobble wobble;
    double tempo = 120.0;
};

void PrintTo(const WobbleScene& scene, std::ostream* out) {
    *out << scene.name;
}

std::vector<WobbleScene> wobbleScenes() {
    using enum Wobble::Kind;
    return {
        {"ByOneSample", {Uniform, 1.0, 0, 1}},
        {"ByOneAndAHalfSamples", {Uniform, 1.5, 0, 2}},
        {"ByThreeSamples", {Uniform, 3.0, 0, 3}},
        {"ByThreeSamplesAt90Bpm", {Uniform, 3.0, 0, 4}, 90.0},
        {"OneCallTwoAndAHalfSamplesBehind", {Single, -2.5, 5514}},
        {"OneCallTwoAndAHalfSamplesAhead", {Single, 2.5, 5511}},
        {"OneCallFourSamplesBehind", {Single, -4.0, 7919}},
        {"OneCallFourSamplesAhead", {Single, 4.0, 7919}},
        {"RoundedTo1920thsOfABeat", {Rounded, 1920.0}},
        {"RoundedTo960thsOfABeat", {Rounded, 960.0}},
        {"RoundedTo960thsOfABeatAt60Bpm", {Rounded, 960.0}, 60.0},
        {"RoundedTo960thsOfABeatAt180Bpm", {Rounded, 960.0}, 180.0},
    };
}

using WobblingHost = LoadedPlugin<WobbleScene>;

// A host whose positions stray from its transport from call to call, without a jump: ten
// seconds of play from beat 0 give the grid's pulses, every one, each edge no further off the
// grid than the host's positions are and no run shorter than the half-pulse less twice that.
TEST_P(WobblingHost, GivesTheGridsPulsesWithoutACut) {
    const WobbleScene& wobbling = GetParam();
    hostkit::PluginLibrary& library = this->library;
    for (const double rate : {44100.0, 96000.0}) {
        // Ten seconds and a bit, so that the scene does not end on a boundary that a stray
        // position may bring an edge before.
        const Scene scene{wobbling.name,
                          0.0,
                          wobbling.tempo,
                          true,
                          static_cast<std::uint64_t>(10.0 * rate) + 777,
                          {}};
        for (std::int32_t divide : {1, 4, 24, 64}) {
            for (std::uint32_t block : {64u, 256u, 1024u, 4096u}) {
                const Setting setting{rate, divide, block};
                const std::string where = std::string(scene.name) + " at " +
                                          std::to_string(static_cast<int>(rate)) + " Hz, divide " +
                                          std::to_string(divide) + ", blocks of " +
                                          std::to_string(block);
                Recording recording;
                SceneHost host(library.getEntry(), setting, scene, wobbling.wobble);
                ASSERT_TRUE(host.play(recording))
                    << where << ": no instance with the clock's outputs and a choice input";
                const std::vector<std::string> problems =
                    SceneChecker(setting, scene, recording,
                                 wobbling.wobble.reach(setting, scene.tempo))
                        .problems();
                for (std::size_t i = 0; i < problems.size() && i < toldProblems; ++i) {
                    ADD_FAILURE() << where << ": " << problems[i];
                }
                if (problems.size() > toldProblems) {
                    ADD_FAILURE() << where << ": " << problems.size() - toldProblems
                                  << " more problems";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, WobblingHost, ::testing::ValuesIn(wobbleScenes()),
                         [](const ::testing::TestParamInfo<WobbleScene>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tactorium::testing
