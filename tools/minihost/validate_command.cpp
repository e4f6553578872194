/*
 * Runs a battery of scenarios against a loaded plugin and reports a verdict for each selected
 * check. runValidate() checks the options, opens the report file, loads the plugin and fills one
 * Battery, which runBattery() hands to the check functions once per seed. A check builds its
 * Driver objects, steers their timelines, and judges the recorded changes or the pulse edges
 * sorted into segments. Faults the probes meet gather in one FaultLog over all seeds and become
 * results after the last one. Checks that need chance seed their own random source, so one can be
 * replayed alone.
 */
#include "tools/minihost/validate_command.h"

#include "tools/host_kit/callback_router.h"
#include "tools/host_kit/timeline.h"
#include "tools/minihost/exit_status.h"
#include "tools/minihost/loaded_plugin.h"
#include "tools/minihost/number_text.h"
#include "tools/minihost/output_file.h"
#include "tools/minihost/output_probe.h"
#include "tools/minihost/pin_names.h"
#include "tools/minihost/progress.h"
#include "tools/minihost/random_source.h"
#include "tools/minihost/validation_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

namespace minihost {

namespace {

// At these settings a beat is 44100 * 60 / 120 = 22050 samples, and with a divide of 4 the pulses
// stand 5512.5 samples apart, so not every grid point is a whole sample.
constexpr float standardRate = 44100.0f;
constexpr std::int32_t standardBlock = 512;
constexpr double standardTempo = 120.0;
constexpr std::int32_t standardDivide = 4;
constexpr std::int32_t manyInstances = 64;
constexpr std::int32_t instanceCycles = 200;
constexpr double secondsPerMinute = 60.0;

// What every scenario needs to know about the module under test.
struct Battery {
    PluginEntry entry;
    // A reference, like `faults`: both objects must outlive the battery and the drivers made from
    // it.
    const ModuleDescription& module;
    FaultLog& faults;
    // The seed of the current run; runValidate() sets it anew before each pass through the checks.
    std::uint64_t seed;
    // -1 when the module has no audio output named pulseOutName; the pulse grid then has nothing
    // to judge and reports no problem.
    std::int32_t pulsePin = -1;
    const PinDescription* divider = nullptr;
    std::vector<std::int32_t> divides;
    // The pin count the host claims to hold, unless a Driver is given another through `hostPins`.
    std::int32_t declaredPins = 0;

    // A choice input whose choice list is empty counts as none.
    bool offersDivides() const { return divider != nullptr && !divides.empty(); }
    std::int32_t randomDivide(RandomSource& random) const {
        // Needs at least one divide: with none, size() - 1 wraps and the index lands outside the
        // vector. The checks that draw a divide ask offersDivides() first.
        return divides[static_cast<std::size_t>(random.between(0, divides.size() - 1))];
    }
};

CheckResult skipWithoutDivider(const std::string& name) {
    return {name, Verdict::Skip,
            std::string("the module has no \"") + pulseDivideName + "\" choice input"};
}

CheckResult pass(const std::string& name, const std::string& reason) {
    return {name, Verdict::Pass, reason};
}

CheckResult fail(const std::string& name, const std::string& reason) {
    return {name, Verdict::Fail, reason};
}

// A stretch of a run between discontinuities, in host beats.
struct Segment {
    double startBeat = 0.0;
    // Moves on with each block, so that the segment covers what has been rendered since its
    // mark().
    double endBeat = 0.0;
    std::int32_t divide = 0;
    bool running = false;
    bool checked = true;
};

// A rising edge. The segment index keeps edges apart that share a host beat, as when a loop plays
// beat 9 again after a seek back to beat 8: the beat alone would count them together.
struct Edge {
    double beat = 0.0;
    std::size_t segment = 0;
};

// Drives a probe with a transport, block by block, and keeps the rising edges of "Pulse Out"
// with the host's beat at each.
class Driver {
  public:
    // With `hostPins` at 0 the host claims the declared pins. The probe is started just when main
    // gave an instance; ready() tells the caller which it was.
    Driver(const Battery& battery, const std::string& scenario, float rate, std::int32_t block,
           double tempo, double startBeat, bool running, std::int32_t hostPins = 0)
        : probe(battery.entry, battery.module, battery.faults, scenario),
          timeline(rate, tempo, startBeat, running), battery_(battery) {
        if (probe.created()) {
            probe.start(rate, block, hostPins > 0 ? hostPins : battery.declaredPins);
        }
    }

    bool ready() const { return probe.created(); }

    // The event is queued for `time`, but the new segment opens at the current sample even when
    // `time` lies later. Pulses of the old divide can therefore fall into it, and the settle beats
    // given to pulseGridProblem() have to cover that stretch. Without a divide input nothing is
    // queued, yet the segment still expects `divide` pulses in each beat.
    void setDivide(std::int32_t divide, std::uint32_t time) {
        if (battery_.divider != nullptr) {
            probe.instance().module().queuePinValue(time, battery_.divider->index, divide);
        }
        divide_ = divide;
        mark();
    }

    // A new segment from here: after a seek, a divide change, a start or a stop. An unchecked
    // one is left out of the pulse grid.
    void mark(bool checked = true) {
        // Beat and running state are read from the timeline as it stands, so a stop, start or jump
        // must be made on the timeline before mark() is called. The segment starts out empty, with
        // both ends on the same beat.
        const double beat = timeline.hostBeatAt(probe.hostSample());
        segments_.push_back({beat, beat, divide_, timeline.running(), checked});
    }

    void block(std::uint32_t count, std::int32_t offset = 0) {
        // Time answers refer to the first sample of the buffer, not to the first one rendered: at
        // host sample 1000 with offset 100, the module is told the time at sample 900.
        const std::uint64_t bufferStart = probe.hostSample() - static_cast<std::uint64_t>(offset);
        // A hostile answer wins over `answerTime`. The timeline is left alone meanwhile, so once
        // `hostile` is cleared the module hears the true position again.
        if (hostile) {
            probe.instance().timeAnswer = *hostile;
        } else if (answerTime) {
            probe.instance().timeAnswer = timeline.timeInfo(bufferStart);
        } else {
            probe.instance().timeAnswer.reset();
        }
        // The probe's list of changes grows over the whole run; this marks where the ones of this
        // call begin.
        const std::size_t before = probe.changes().size();
        probe.process(offset, count);
        for (std::size_t i = before; i < probe.changes().size(); ++i) {
            const ProbeChange& change = probe.changes()[i];
            if (change.pin != battery_.pulsePin) {
                continue;
            }
            // An edge needs a step up from exactly 0.0, so a move from one high level to another
            // is not counted. The edge goes to the latest segment; before the first mark() the
            // index wraps to a value that matches no segment.
            if (pulseLevel_ == 0.0f && change.level != 0.0f) {
                edges_.push_back({timeline.hostBeatAt(change.sample), segments_.size() - 1});
            }
            // Carried over to the next call, so that a pulse lasting across a block boundary is
            // counted once.
            pulseLevel_ = change.level;
        }
        if (!segments_.empty()) {
            segments_.back().endBeat = timeline.hostBeatAt(probe.hostSample());
        }
    }

    void run(std::uint64_t samples) {
        const auto size = static_cast<std::uint64_t>(probe.blockSize());
        // The last block takes what remains: 1100 samples in blocks of 512 go out as 512, 512 and
        // 76.
        while (samples > 0) {
            const std::uint64_t count = samples < size ? samples : size;
            block(static_cast<std::uint32_t>(count));
            samples -= count;
        }
    }

    std::uint64_t samplesFor(double beats) const {
        // Rounded up, so that the run is not shorter than the beats asked for. The tempo is the
        // one in force now, whether or not the transport runs: one beat at 120 and 44100 Hz is
        // 22050 samples.
        return static_cast<std::uint64_t>(
            std::ceil(beats * secondsPerMinute * timeline.sampleRate() / timeline.tempo()));
    }

    void runBeats(double beats) { run(samplesFor(beats)); }

    std::size_t edgeCount() const { return edges_.size(); }

    // The longest stretch without a rising edge, in host beats, for a run without seeks.
    double longestSilence() const {
        // Fewer than two edges give 0. The time before the first edge and after the last one is
        // not counted.
        double longest = 0.0;
        for (std::size_t i = 1; i < edges_.size(); ++i) {
            longest = std::max(longest, edges_[i].beat - edges_[i - 1].beat);
        }
        return longest;
    }

    // Empty when every whole beat of every running segment, once the lock has had
    // settleBeats, holds exactly the segment's divide in rising edges; otherwise the first
    // beat that does not.
    std::string pulseGridProblem(double settleBeats = 1.0) const {
        if (battery_.pulsePin < 0) {
            return "";
        }
        for (std::size_t s = 0; s < segments_.size(); ++s) {
            const Segment& segment = segments_[s];
            // Stopped segments have no beat windows to count, and the test for a divide above 0
            // also guards the division below.
            if (!segment.checked || !segment.running || segment.divide <= 0) {
                continue;
            }
            // Windows start half a pulse early: an edge may lie up to a sample late.
            const double early = 0.5 / segment.divide;
            // Whole beats only, and just those that end inside the segment. With divide 4, start
            // 0.25, settleBeats 1 and end 5.9, the first beat is ceil(1.25) = 2 and the last is 4.
            // The window of beat 2 runs from 1.875 up to but not including 2.875, and takes the
            // edges near 2, 2.25, 2.5 and 2.75. A segment too short for one window reports no
            // problem.
            for (double beat = std::ceil(segment.startBeat + settleBeats);
                 beat + 1.0 <= segment.endBeat; beat += 1.0) {
                long count = 0;
                for (const Edge& edge : edges_) {
                    count += edge.segment == s && edge.beat >= beat - early &&
                                     edge.beat < beat + 1.0 - early
                                 ? 1
                                 : 0;
                }
                if (count != segment.divide) {
                    return "beat " + formatDouble(beat) + " held " + std::to_string(count) +
                           " pulses, not " + std::to_string(segment.divide);
                }
            }
        }
        return "";
    }

    OutputProbe probe;
    hostkit::Timeline timeline;
    bool answerTime = true;
    // While set, given to the module on each call in place of the timeline's answer.
    std::optional<TimeInfo> hostile;

  private:
    // Kept by reference, so the battery must outlive the driver.
    const Battery& battery_;
    std::int32_t divide_ = 0;
    float pulseLevel_ = 0.0f;
    std::vector<Segment> segments_;
    std::vector<Edge> edges_;
};

// A run from the first sample: the divide delivered at once, then the first segment.
void begin(Driver& driver, std::int32_t divide) {
    // The event is due at the clock of the first sample to be rendered, and setDivide() opens the
    // first segment through mark().
    driver.setDivide(divide, driver.probe.instance().sampleClock);
}

// Names the seed as --seed takes it, not the sum with the small offset that a check adds for its
// own random source, so the printed number can be used for a replay as it is.
std::string seedText(const Battery& battery) {
    return " (seed " + std::to_string(battery.seed) + ")";
}

std::string hexWord(std::uint32_t word) {
    // A 32-bit word has at most 8 hex digits. to_chars() writes no terminator, so the length comes
    // from the pointer it returns; leading zeros are not added.
    char digits[9];
    const auto result = std::to_chars(digits, digits + sizeof digits, word, 16);
    return "0x" + std::string(digits, result.ptr);
}

std::string changeText(const ProbeChange& change) {
    return "pin " + std::to_string(change.pin) + " to " + formatFloat(change.level) +
           " at sample " + std::to_string(change.sample);
}

// `a` is the reference and `b` the run under test, which is the order the message uses. The first
// difference is reported; a difference in length is looked at after the common part has matched.
bool sameChanges(const std::vector<ProbeChange>& a, const std::vector<ProbeChange>& b,
                 std::string& difference) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Levels are compared by their bits and not by value: 0.0 and -0.0 count as different, and
        // a NaN matches one with the same bits.
        if (a[i].sample != b[i].sample || a[i].pin != b[i].pin ||
            std::memcmp(&a[i].level, &b[i].level, sizeof(float)) != 0) {
            difference = "change " + std::to_string(i) + " differs: " + changeText(b[i]) +
                         " instead of " + changeText(a[i]);
            return false;
        }
    }
    if (a.size() != b.size()) {
        difference = std::to_string(b.size()) + " changes instead of " + std::to_string(a.size());
        return false;
    }
    return true;
}

// ---- loading ----------------------------------------------------------------------------

CheckResult checkRecord(const Battery& battery) {
    const std::string name = "load.record";
    // Both instances stay open to the end of the check. Were the first closed before the second
    // was made, its memory could be used again and the comparison of the two addresses would mean
    // nothing.
    HostInstance a(battery.entry);
    HostInstance b(battery.entry);
    if (!a.created() || !b.created()) {
        return fail(name, "main answered null");
    }
    for (HostInstance* instance : {&a, &b}) {
        const HostRecord* record = instance->record();
        std::uint32_t magic = 0;
        // Copied out as raw bytes, so that the first word can be read as a number whatever type
        // the record gives it.
        std::memcpy(&magic, record, sizeof magic);
        if (magic != HOST_RECORD_MAGIC) {
            return fail(name, "magic is " + hexWord(magic) + ", not QXP{");
        }
        if (record->fixedOne != 1) {
            return fail(name, "the word at fixedOne is " + std::to_string(record->fixedOne));
        }
        if (record->dispatchEntry == nullptr || record->processEntry == nullptr) {
            return fail(name, "an entry of the record is null");
        }
    }
    if (a.record() == b.record()) {
        return fail(name, "two calls of main answered the same record");
    }
    return pass(name, "magic QXP{, fixedOne 1, both entries set, a record per instance");
}

CheckResult checkDescription(const Battery& battery) {
    const std::string name = "load.describe";
    const ModuleDescription& module = battery.module;
    if (!module.answered || module.name.empty()) {
        return fail(name, "GetModuleProperties gave no module name");
    }
    if (module.pins.empty()) {
        return fail(name, "the module declares no pins");
    }
    for (const PinDescription& pin : module.pins) {
        const std::string which = "pin " + std::to_string(pin.index);
        if (pin.name.empty()) {
            return fail(name, which + " has no name");
        }
        if (pin.direction != PinDirectionInput && pin.direction != PinDirectionOutput) {
            return fail(name, which + " has direction " + std::to_string(pin.direction));
        }
        if (!pin.hasVariable) {
            return fail(name, which + " has no variable");
        }
        // The choice rules apply to enumerated pins that brought type details. An empty list fails
        // first, since no default could be found in it.
        if (pin.hasTypeExtra && pin.isEnumerated()) {
            if (pin.choices.empty()) {
                return fail(name, which + " has an unreadable choice list");
            }
            // The default is text, so each choice value is turned into decimal text for the
            // comparison: "4" matches the choice 4, while "04" does not.
            if (pin.hasDefault &&
                pin.choices.end() ==
                    std::find_if(pin.choices.begin(), pin.choices.end(), [&](const Choice& c) {
                        return std::to_string(c.value) == pin.defaultValue;
                    })) {
                return fail(name, which + " has default " + pin.defaultValue +
                                      ", which is not among its choices");
            }
        }
    }
    HostInstance instance(battery.entry);
    PinProperties record{};
    // The first index past the table and a negative one must both be refused. `record` is scratch
    // space here; what is written to it is not looked at.
    if (instance.module().describePin(static_cast<std::int32_t>(module.pins.size()), record) ||
        instance.module().describePin(-1, record)) {
        return fail(name, "GetPinProperties answers 1 for a pin past the table");
    }
    return pass(name, "\"" + module.name + "\", " + std::to_string(module.pins.size()) + " pins, " +
                          std::to_string(module.audioOutputs().size()) + " audio outputs");
}

CheckResult checkLifecycle(const Battery& battery) {
    const std::string name = "load.lifecycle";
    // Taken before the first instance is made and compared after the last one has closed, so that
    // calls made while instances are closing count as well.
    const long strayBefore = hostkit::CallbackRouter::strayRequests();
    {
        // These instances live until the end of this scope and are closed together, before the
        // loop that opens and closes one at a time begins.
        std::vector<std::unique_ptr<Driver>> alive;
        for (std::int32_t i = 0; i < manyInstances; ++i) {
            alive.push_back(std::make_unique<Driver>(battery, name, standardRate, 64, standardTempo,
                                                     0.0, true));
            if (!alive.back()->ready()) {
                return fail(name, "main answered null for instance " + std::to_string(i));
            }
            alive.back()->block(64);
        }
    }
    for (std::int32_t i = 0; i < instanceCycles; ++i) {
        // Cycles alternate between a running and a stopped transport. One in three, 67 of 200,
        // renders a block; the others are closed without having processed anything.
        Driver driver(battery, name, standardRate, 32, standardTempo, 0.0, i % 2 == 0);
        if (!driver.ready()) {
            return fail(name, "main answered null on cycle " + std::to_string(i));
        }
        if (i % 3 == 0) {
            driver.block(32);
        }
    }
    if (hostkit::CallbackRouter::strayRequests() != strayBefore) {
        return fail(name, "the module called the host with a record that main never gave");
    }
    return pass(name, std::to_string(manyInstances) + " instances alive at once, " +
                          std::to_string(instanceCycles) + " opened and closed in turn");
}

CheckResult checkIndependence(const Battery& battery) {
    const std::string name = "load.independence";
    const double beats = 8.0;
    // The reference run. `a` repeats it with the same rate, block, tempo and start beat, so that a
    // difference can be laid to the company of `b`.
    Driver alone(battery, name, standardRate, standardBlock, standardTempo, 0.25, true);
    begin(alone, standardDivide);
    alone.runBeats(beats);

    Driver a(battery, name, standardRate, standardBlock, standardTempo, 0.25, true);
    // Differs from `a` in rate, block size, tempo, start beat and pin count, so that state shared
    // between the two instances has a chance to show in the changes of `a`.
    Driver b(battery, name, 48000.0f, 100, 93.0, 3.5, true, battery.declaredPins + 2);
    begin(a, standardDivide);
    begin(b, battery.divides.empty() ? standardDivide : battery.divides.front());
    const std::uint64_t samples = a.samplesFor(beats);
    for (std::uint64_t done = 0; done < samples;) {
        // Cuts the run as runBeats() did for `alone`: 8 beats are 176400 samples, or 344 blocks of
        // 512 and one of 272. Other cuts would bring in a second difference between the runs.
        const std::uint64_t count = std::min<std::uint64_t>(standardBlock, samples - done);
        a.block(static_cast<std::uint32_t>(count));
        b.block(100);
        b.block(37);
        done += count;
    }
    std::string difference;
    if (!sameChanges(alone.probe.changes(), a.probe.changes(), difference)) {
        return fail(name, "with a second instance beside it, " + difference);
    }
    return pass(name, "an instance renders the same with another one driven in between");
}

// ---- processing -------------------------------------------------------------------------

CheckResult checkSampleRates(const Battery& battery) {
    const std::string name = "process.sample-rates";
    const float rates[] = {8000.0f,   11025.0f,  16000.0f, 22050.0f,  32000.0f,
                           44100.0f,  48000.0f,  88200.0f, 96000.0f,  176400.0f,
                           192000.0f, 8000.125f, 44100.5f, 47999.99f, 191999.9f};
    for (float rate : rates) {
        // A fresh instance for each rate, as the rate is fixed when the probe starts. The rate is
        // part of the scenario name handed to the probe.
        Driver driver(battery, name + " " + formatFloat(rate), rate, standardBlock, standardTempo,
                      0.0, true);
        begin(driver, standardDivide);
        // Starting at beat 0 and leaving one beat to settle, the windows counted are those of
        // beats 1 to 5.
        driver.runBeats(6.0);
        const std::string problem = driver.pulseGridProblem();
        if (!problem.empty()) {
            return fail(name, "at " + formatFloat(rate) + " Hz: " + problem);
        }
    }
    return pass(name, std::to_string(std::size(rates)) +
                          " rates from 8000 to 192000, fractional ones too: pulses on the grid");
}

// The same free run cut into blocks in another way must give the same changes: while the
// transport is stopped nothing depends on where the blocks begin.
std::vector<ProbeChange> freeRun(const Battery& battery, const std::string& scenario,
                                 std::int32_t block, std::uint64_t samples, RandomSource* random,
                                 bool zeroBlocks) {
    // The transport is stopped from the start, so that the pulses follow the tempo alone and the
    // run does not depend on a host position.
    Driver driver(battery, scenario, standardRate, block, standardTempo, 0.0, false);
    begin(driver, standardDivide);
    for (std::uint64_t done = 0; done < samples;) {
        std::int64_t count = block;
        std::int32_t offset = 0;
        if (random != nullptr) {
            // One call in five is forced to a single sample; the rest are drawn from the full
            // range. The offset is drawn from what the length leaves free, so offset plus count
            // stays within the buffer: a length of 1000 in a block of 1024 allows offsets 0 to 24.
            count = random->oneIn(5) ? 1 : random->between(1, block);
            offset = static_cast<std::int32_t>(random->between(0, block - count));
        }
        // The last call is cut short, so that all runs end on the same sample and their lists of
        // changes can be compared in length too.
        count = std::min<std::int64_t>(count, static_cast<std::int64_t>(samples - done));
        // An extra call of no samples goes before about one call in three. It may lie at offset
        // `block`, just past the last sample, and it does not add to `done`.
        if (zeroBlocks && random != nullptr && random->oneIn(3)) {
            driver.block(0, static_cast<std::int32_t>(random->between(0, block)));
        }
        driver.block(static_cast<std::uint32_t>(count), offset);
        done += static_cast<std::uint64_t>(count);
    }
    return driver.probe.changes();
}

// Three beats at 120 and 44100 Hz plus 17 samples, 66167 in all. That is no multiple of 512: the
// reference run ends with 129 full blocks and one of 119.
constexpr std::uint64_t freeRunSamples = 3 * 22050 + 17;

CheckResult checkBlockSizes(const Battery& battery) {
    const std::string name = "process.block-sizes";
    // One run in blocks of 512 serves as the reference for the sizes below; a size is compared
    // with it over the changes of all pins.
    const auto reference = freeRun(battery, name, standardBlock, freeRunSamples, nullptr, false);
    const std::int32_t sizes[] = {1,   2,    3,    7,    31,   64,    100,  511,
                                  513, 1000, 1024, 4095, 4096, 16383, 16384};
    for (std::int32_t size : sizes) {
        std::string difference;
        const auto changes = freeRun(battery, name + " " + std::to_string(size), size,
                                     freeRunSamples, nullptr, false);
        if (!sameChanges(reference, changes, difference)) {
            return fail(name, "blocks of " + std::to_string(size) + ": " + difference);
        }
    }
    return pass(name, std::to_string(std::size(sizes)) +
                          " sizes from 1 to 16384 give the same changes as blocks of 512");
}

CheckResult checkRandomBlocks(const Battery& battery) {
    const std::string name = "process.random-blocks";
    // Each check makes its own source, most of them from the seed plus a fixed offset. Checks thus
    // draw different sequences within a run, and leaving one out does not shift the draws of
    // another.
    RandomSource random(battery.seed);
    const auto reference = freeRun(battery, name, standardBlock, freeRunSamples, nullptr, false);
    const auto changes = freeRun(battery, name, 4096, freeRunSamples, &random, false);
    std::string difference;
    if (!sameChanges(reference, changes, difference)) {
        return fail(name, difference + seedText(battery));
    }
    return pass(name, "a random length and offset on every call, a fifth of them one sample: "
                      "the same changes");
}

CheckResult checkZeroBlocks(const Battery& battery) {
    const std::string name = "process.zero-blocks";
    RandomSource random(battery.seed + 1);
    const auto reference = freeRun(battery, name, standardBlock, freeRunSamples, nullptr, false);
    // The lengths and offsets are random here too, so a difference may come from the cuts as well
    // as from the empty calls; process.random-blocks tests the cuts alone.
    const auto changes = freeRun(battery, name, 1024, freeRunSamples, &random, true);
    std::string difference;
    if (!sameChanges(reference, changes, difference)) {
        return fail(name, difference + seedText(battery));
    }
    return pass(name, "calls of 0 samples between the others change nothing");
}

// ---- events -----------------------------------------------------------------------------

// Every beat from the second whole beat after a change on must hold the new divide. A lowered
// divide is on its grid from the next whole beat; a raised one may first have to catch up by
// up to half a beat, which at 120 bpm in blocks of 512 takes the clock up to 1.9 beats.
constexpr double divideSettleBeats = 2.0;
// Enough for the last change to be judged. A segment starting at beat 10.3 settles until 12.3, its
// first whole beat is 13, and that beat ends at 14, before the run does at 14.3 or later.
constexpr double divideFinalBeats = 4.0;

CheckResult checkDivideEvents(const Battery& battery) {
    const std::string name = "events.divide";
    if (!battery.offersDivides()) {
        return skipWithoutDivider(name);
    }
    RandomSource random(battery.seed + 2);
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    long changes = 0;
    for (int round = 0; round < 24; ++round) {
        // From 2 to 5 beats pass between changes, so that they fall at different places within a
        // beat.
        driver.run(driver.samplesFor(2.0 + random.unit() * 3.0));
        const auto count = static_cast<std::uint32_t>(random.between(1, standardBlock));
        const std::uint32_t clock = driver.probe.instance().sampleClock;
        const auto divide = battery.randomDivide(random);
        // With a block of 100 samples, the first case gives clock to clock + 99 and the second
        // clock + 101 to clock + 1636. The third leaves the event at the first sample of this
        // block, and the last puts it at clock + 100, the first sample of the next call.
        std::uint32_t time = clock;
        // Inside this block, in a later one, at its first sample, or at its end.
        switch (random.between(0, 3)) {
        case 0:
            time = clock + static_cast<std::uint32_t>(random.between(0, count - 1));
            break;
        case 1:
            time = clock + count + static_cast<std::uint32_t>(random.between(1, 3 * standardBlock));
            break;
        case 2:
            break;
        default:
            time = clock + count;
            break;
        }
        // Queued before the block is rendered, since an event for this block's own samples has to
        // be waiting when the call is made.
        driver.setDivide(divide, time);
        driver.block(count);
        ++changes;
    }
    driver.runBeats(divideFinalBeats);
    const std::string problem = driver.pulseGridProblem(divideSettleBeats);
    if (!problem.empty()) {
        return fail(name, "after a change: " + problem + seedText(battery));
    }
    // The latest event lies 1536 samples after the end of its block, and the final 4 beats are
    // 88200 samples, so the time of each one has passed by now.
    if (!driver.probe.instance().module().queueEmpty()) {
        return fail(name, "events are still queued after their time");
    }
    CheckResult result =
        pass(name, std::to_string(changes) +
                       " random changes inside, after and at the edges of blocks; each divide on "
                       "its grid from the second beat after its change (longest silence " +
                       formatFixed(driver.longestSilence(), 2) + " beats)");
    // The figure by which a report over several seeds picks the run to keep: the longer the
    // silence, the worse.
    result.worse = driver.longestSilence();
    return result;
}

CheckResult checkExtraPins(const Battery& battery) {
    const std::string name = "events.extra-pins";
    if (!battery.offersDivides()) {
        return skipWithoutDivider(name);
    }
    RandomSource random(battery.seed + 3);
    const std::int32_t extra = 2;
    // The host claims two pins more than the module declares, so that the values sent below are
    // for pins it says it has.
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true,
                  battery.declaredPins + extra);
    begin(driver, standardDivide);
    for (int round = 0; round < 16; ++round) {
        const std::uint32_t clock = driver.probe.instance().sampleClock;
        const auto pin = static_cast<std::int32_t>(
            random.between(battery.declaredPins, battery.declaredPins + extra - 1));
        const auto divide = battery.randomDivide(random);
        // Queued past setDivide(), since the value is not for the divide pin and must not open a
        // new segment. The pin is one of the two indices that follow the declared ones.
        driver.probe.instance().module().queuePinValue(
            clock + static_cast<std::uint32_t>(random.between(0, standardBlock)), pin, divide);
        // Half a beat is 11025 samples and an event lies at most 512 ahead, so each one falls due
        // within its own round.
        driver.run(driver.samplesFor(0.5));
    }
    driver.runBeats(1.0);
    if (!driver.probe.instance().module().queueEmpty()) {
        return fail(name, "events for the extra pins are still queued after their time");
    }
    return pass(name, "values for " + std::to_string(extra) +
                          " pins past the declared ones, which the host says it holds");
}

CheckResult checkResume(const Battery& battery) {
    const std::string name = "events.resume";
    RandomSource random(battery.seed + 4);
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    driver.runBeats(2.0);
    for (int round = 0; round < 8; ++round) {
        if (battery.offersDivides()) {
            const std::uint32_t clock = driver.probe.instance().sampleClock;
            // The event lies up to 4000 samples ahead and is still waiting when the clock moves.
            // The segment opened here stays empty, as mark() follows before a block is rendered.
            driver.setDivide(battery.randomDivide(random),
                             clock + static_cast<std::uint32_t>(random.between(0, 4000)));
        }
        // Forward past the queued events, or back before them.
        const std::int64_t move =
            random.oneIn(2) ? random.between(1000, 100000) : -random.between(1, 20000);
        // Read before the clock moves, because hostSample() is the old position here. A move back
        // works through unsigned wraparound: 5000 plus the converted -3000 is 2000. It cannot pass
        // below 0, as at least 44100 samples are rendered before each move and a move back takes
        // at most 20000.
        const double beat =
            driver.timeline.beatAt(driver.probe.hostSample() + static_cast<std::uint64_t>(move));
        driver.probe.moveClock(move);
        // The timeline has to be set to the beat before mark() reads it for the new segment.
        driver.timeline.jump(driver.probe.hostSample(), beat);
        driver.mark();
        driver.runBeats(2.0);
    }
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, problem + seedText(battery));
    }
    // After the longest move back an event can lie 4000 + 20000 = 24000 samples ahead. The two
    // beats that follow are 44100 samples, so the queue must have run empty.
    if (!driver.probe.instance().module().queueEmpty()) {
        return fail(name, "events are still queued after a resume and two beats");
    }
    return pass(name, "8 moves of the host's clock, forward and back, each told by Resume");
}

// ---- transport --------------------------------------------------------------------------

CheckResult checkNoTimeInfo(const Battery& battery) {
    const std::string name = "transport.no-time-info";
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    // Set before the first block, so that the module does not get a single time answer in this
    // run.
    driver.answerTime = false;
    begin(driver, standardDivide);
    driver.runBeats(8.0);
    // One edge would not show that the pulses go on, so at least two are asked for.
    if (battery.pulsePin >= 0 && driver.edgeCount() < 2) {
        return fail(name, "the pulses stopped without time information");
    }
    return pass(name, "no time information at all: the module keeps running, " +
                          std::to_string(driver.edgeCount()) + " pulses");
}

CheckResult checkTempoChanges(const Battery& battery) {
    const std::string name = "transport.tempo-changes";
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    for (double tempo : {90.0, 200.0, 60.0, 133.3}) {
        driver.runBeats(4.0);
        // The tempo changes after 4 beats at the one before it. The new segment keeps the settling
        // beat of pulseGridProblem() in force after the step; the last of the four tempos gets its
        // beats after the loop.
        driver.timeline.setTempo(driver.probe.hostSample(), tempo);
        driver.mark();
    }
    driver.runBeats(4.0);
    // A ramp from 80 to 160 beats per minute, a step on every block.
    for (int step = 0; step <= 400; ++step) {
        // There is no mark() during the ramp, so it belongs to the segment begun at 133.3 and its
        // beats are counted without a new settling time. The 401 blocks last about 9.3 beats at an
        // average tempo of 120.
        driver.timeline.setTempo(driver.probe.hostSample(), 80.0 + step * 0.2);
        driver.block(standardBlock);
    }
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, problem);
    }
    return pass(name, "tempo steps 120, 90, 200, 60, 133.3 and a ramp 80 to 160: each beat "
                      "holds its divide");
}

CheckResult checkStopStart(const Battery& battery) {
    const std::string name = "transport.stop-start";
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    std::size_t whileStopped = 0;
    for (int round = 0; round < 3; ++round) {
        driver.runBeats(4.0);
        // Stopped first and marked after, so that the new segment is recorded as not running and
        // is left out of the beat count.
        driver.timeline.stop(driver.probe.hostSample());
        driver.mark();
        const std::size_t before = driver.edgeCount();
        // Beats are counted at the tempo even though the host's position stands still: 3 beats are
        // 66150 samples.
        driver.runBeats(3.0);
        whileStopped += driver.edgeCount() - before;
        driver.timeline.start(driver.probe.hostSample());
        driver.mark();
    }
    driver.runBeats(4.0);
    // The total over the three stops is judged, for the grid says nothing about stopped segments.
    if (battery.pulsePin >= 0 && whileStopped == 0) {
        return fail(name, "no pulses while the transport was stopped");
    }
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, problem);
    }
    return pass(name, "three stops and starts: free run while stopped, locked again after");
}

CheckResult checkLoop(const Battery& battery) {
    const std::string name = "transport.loop";
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 8.0, true);
    begin(driver, standardDivide);
    for (int pass = 0; pass < 4; ++pass) {
        // The rounds last 4, 4.37, 4.74 and 5.11 beats, so that the seeks leave from different
        // points within a beat.
        driver.runBeats(4.0 + 0.37 * pass);
        driver.timeline.jump(driver.probe.hostSample(), 8.0);
        // A segment for each round is needed, because the same beats from 8 on come again after
        // each seek and their edges must not be added together.
        driver.mark();
    }
    driver.runBeats(4.0);
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, problem);
    }
    return pass(name, "four backward seeks to beat 8 while running: locked again each time");
}

CheckResult checkTempoWhileStopped(const Battery& battery) {
    const std::string name = "transport.tempo-while-stopped";
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, false);
    begin(driver, standardDivide);
    for (double tempo : {60.0, 180.0, 100.0}) {
        // No mark() is needed: the segment is a stopped one, which the grid passes over. The
        // pulses are counted by hand below, after one beat in which to take up the new tempo.
        driver.timeline.setTempo(driver.probe.hostSample(), tempo);
        driver.runBeats(1.0);
        const std::size_t before = driver.edgeCount();
        driver.runBeats(8.0);
        const auto pulses = static_cast<long>(driver.edgeCount() - before);
        // 8 beats at divide 4 make 32 pulses. One more or one fewer is accepted, as the stretch
        // counted can begin and end anywhere between two pulses.
        if (battery.pulsePin >= 0 && std::labs(pulses - 8 * standardDivide) > 1) {
            return fail(name, "8 beats at " + formatDouble(tempo) + " bpm while stopped gave " +
                                  std::to_string(pulses) + " pulses, not " +
                                  std::to_string(8 * standardDivide));
        }
    }
    // The start is made at the end of the last stopped stretch, so the module has to go from its
    // free run to the host's grid.
    driver.timeline.start(driver.probe.hostSample());
    driver.mark();
    driver.runBeats(4.0);
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, "after the start: " + problem);
    }
    return pass(name, "the free run follows tempo changes while stopped, and locks on start");
}

CheckResult checkHostileTime(const Battery& battery) {
    const std::string name = "transport.hostile-answers";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Answer {
        double tempo;
        double beat;
        std::uint32_t flags;
    };
    const Answer answers[] = {{0.0, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {nan, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {inf, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {-inf, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {-120.0, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {1e-300, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {1e300, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, nan, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, inf, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, -1e300, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, 3e9, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, 1.0, 0xFFFFFFFFu},
                              {0.0, nan, 0u}};
    RandomSource random(battery.seed + 5);
    Driver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    driver.runBeats(1.0);
    // An unchecked segment for the hostile part: pulses may come as they will there, and none of
    // its beats are counted.
    driver.mark(false);
    for (int round = 0; round < 40; ++round) {
        const Answer& answer = answers[random.between(0, std::size(answers) - 1)];
        TimeInfo info{};
        info.tempo = answer.tempo;
        info.beatPosition = answer.beat;
        info.flags = answer.flags;
        driver.hostile = info;
        // Three blocks with the same hostile answer, then one with the true time, so that the
        // module also has to pass back and forth between the two.
        for (int i = 0; i < 3; ++i) {
            driver.block(static_cast<std::uint32_t>(random.between(1, standardBlock)));
        }
        driver.hostile.reset();
        driver.block(static_cast<std::uint32_t>(random.between(1, standardBlock)));
    }
    // A checked segment begins with the true time restored. The first beat is left for settling,
    // and the beats after it must hold the divide.
    driver.mark();
    driver.runBeats(6.0);
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, "after the hostile answers: " + problem + seedText(battery));
    }
    return pass(name, "tempo 0, NaN, infinite, negative, tiny and huge, wild positions and "
                      "flags: survived, and locked again after");
}

// ---- output -----------------------------------------------------------------------------

CheckResult checkPulsesPerBeat(const Battery& battery) {
    const std::string name = "output.pulses-per-beat";
    if (battery.pulsePin < 0) {
        return {name, Verdict::Skip,
                std::string("the module has no output named \"") + pulseOutName + "\""};
    }
    RandomSource random(battery.seed + 6);
    // A module without a list of divides is still tested, at the standard one.
    const std::vector<std::int32_t> divides =
        battery.divides.empty() ? std::vector<std::int32_t>{standardDivide} : battery.divides;
    const double beats = 64.0;
    for (std::int32_t divide : divides) {
        // A start from 0 up to 64, mostly inside a beat, so that the module has to find the grid
        // from a position that is not a whole beat.
        const double start = std::floor(random.unit() * 64.0) + random.unit();
        Driver driver(battery, name, standardRate, standardBlock, standardTempo, start, true);
        begin(driver, divide);
        driver.runBeats(beats);
        const std::string problem = driver.pulseGridProblem();
        if (!problem.empty()) {
            return fail(name, "divide " + std::to_string(divide) + " from beat " +
                                  formatDouble(start) + ": " + problem + seedText(battery));
        }
    }
    return pass(name, "64 locked beats for each of " + std::to_string(divides.size()) +
                          " divides: exactly that many pulses in every beat");
}

CheckResult faultCheck(const FaultLog& faults, OutputFault fault, const std::string& name,
                       const std::string& clean) {
    // The tally keeps the text of the first fault and the number of all. With three faults the
    // reason is the first one followed by "(and 2 more)".
    const FaultTally& tally = faults.tally(fault);
    if (tally.count == 0) {
        return pass(name, clean);
    }
    return fail(name,
                tally.first +
                    (tally.count > 1 ? " (and " + std::to_string(tally.count - 1) + " more)" : ""));
}

struct BatteryCheck {
    // Has to match the name the function puts in its result and the one in the catalog: selection
    // and seeding go by this name, while the report goes by the result's.
    const char* name;
    CheckResult (*run)(const Battery&);
};

// The checks run in this order, and those not selected or not due for the seed are passed over.
const BatteryCheck batteryChecks[] = {
    {"load.record", checkRecord},
    {"load.describe", checkDescription},
    {"load.lifecycle", checkLifecycle},
    {"load.independence", checkIndependence},
    {"process.sample-rates", checkSampleRates},
    {"process.block-sizes", checkBlockSizes},
    {"process.random-blocks", checkRandomBlocks},
    {"process.zero-blocks", checkZeroBlocks},
    {"events.divide", checkDivideEvents},
    {"events.extra-pins", checkExtraPins},
    {"events.resume", checkResume},
    {"transport.no-time-info", checkNoTimeInfo},
    {"transport.tempo-changes", checkTempoChanges},
    {"transport.stop-start", checkStopStart},
    {"transport.loop", checkLoop},
    {"transport.tempo-while-stopped", checkTempoWhileStopped},
    {"transport.hostile-answers", checkHostileTime},
    {"output.pulses-per-beat", checkPulsesPerBeat},
};

// A name that the catalog lacks counts as not seeded, and its check then runs with the first seed
// alone.
bool seeded(const std::string& check) {
    const std::vector<CheckInfo>& catalog = checkCatalog();
    return std::any_of(catalog.begin(), catalog.end(),
                       [&](const CheckInfo& info) { return check == info.name && info.seeded; });
}

// The selected checks, and every scenario when a check that watches them all is selected.
// A check whose cases do not follow from the seed runs with the first seed only.
void runBattery(const Battery& battery, ValidationReport& report, const CheckSelection& selection,
                bool firstSeed) {
    for (const BatteryCheck& check : batteryChecks) {
        const bool reported = selection.selected(check.name);
        // A check nobody selected still runs when a fault check has to watch all scenarios: its
        // own result is dropped, but the faults its probes met stay in the log.
        if ((!reported && !selection.watchesEveryCase()) || (!firstSeed && !seeded(check.name))) {
            continue;
        }
        CheckResult result = check.run(battery);
        // The check functions leave the seed at its default, so it is filled in here, for the
        // replay command to name.
        result.seed = battery.seed;
        if (reported) {
            report.add(result);
        }
    }
}

struct FaultCheck {
    // A row ties a kind of fault to its check name and to the reason given when none was seen. The
    // row's index is also its place in the lists of seeds in runValidate().
    OutputFault fault;
    const char* name;
    const char* clean;
};

const FaultCheck faultChecks[] = {
    {OutputFault::OutsideBlock, "output.inside-block",
     "no write outside the block asked for, guard words intact"},
    {OutputFault::NotWritten, "output.written",
     "every sample owed after a change was written, with its level"},
    {OutputFault::BadSample, "output.finite", "no NaN, infinite or subnormal sample written"},
    {OutputFault::AnnouncedOutside, "output.announce-in-block",
     "every announcement at a sample inside its block"},
};

const char* levelName(Strictness level) {
    switch (level) {
    case Strictness::Smoke:
        return "smoke";
    case Strictness::Standard:
        return "standard";
    case Strictness::Full:
        return "full";
    }
    // Reached just for a value outside the enumeration.
    return "";
}

// The file must already be open. The report is put together in memory and written in one piece;
// commit() is called only if finish() succeeded, and on false `error` says what went wrong.
bool writeReport(const ValidateOptions& options, const ValidationReport& report, int seeds,
                 OutputFile& file, std::string& error) {
    std::ostringstream text;
    if (options.reportFormat == ReportFormat::Json) {
        report.writeJson(text, options.plugin, options.seed, seeds);
    } else {
        report.writeJUnit(text, options.plugin);
    }
    const std::string bytes = text.str();
    file.write(bytes.data(), bytes.size());
    return file.finish(error) && file.commit(error);
}

} // namespace

void listChecks(std::ostream& out) {
    // A first pass finds the longest name, so that the second can line up the descriptions two
    // columns after it.
    std::size_t width = 0;
    for (const CheckInfo& info : checkCatalog()) {
        width = std::max(width, std::string(info.name).size());
    }
    for (const CheckInfo& info : checkCatalog()) {
        out << std::left << std::setw(static_cast<int>(width) + 2) << info.name << std::right
            << info.proves << (info.smoke ? "  [smoke]" : "") << '\n';
    }
}

// Gives a usage error for bad options before a file is opened or the plugin loaded, a failed run
// when the report file, the plugin or a check fails, and success otherwise.
int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err) {
    // Comes before the test for a plugin, so the checks can be listed without naming one.
    if (options.list) {
        listChecks(out);
        return exitSuccess;
    }
    if (options.plugin.empty()) {
        err << "minihost validate: PLUGIN is required\n";
        return exitUsageError;
    }
    if (options.repeat < 1 || options.repeat > maxRepeat) {
        err << "minihost validate: --repeat must be from 1 to " << maxRepeat << '\n';
        return exitUsageError;
    }
    CheckSelection selection;
    std::string error;
    if (!selection.choose(options.level, options.only, options.skip, error)) {
        err << "minihost validate: " << error << '\n';
        return exitUsageError;
    }
    // The full level brings its own number of seeds unless --repeat was given; a given one wins at
    // any level.
    const int seeds =
        options.level == Strictness::Full && !options.repeatGiven ? fullSeeds : options.repeat;
    // The report file is opened first, so that one that cannot be written is known at once.
    OutputFile reportFile(options.report, &out);
    if (!options.report.empty() && !reportFile.open(error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    std::ostringstream ignored;
    // With the report sent to "-", the listing moves to the error stream, so that the two do not
    // mix.
    std::ostream& listing = options.report == "-" ? err : out;
    std::ostream& header = options.quiet ? ignored : listing;

    LoadedPlugin plugin;
    ValidationReport report;
    if (!loadPlugin(options.plugin, plugin, error)) {
        // Added even when load.export was not selected, since no other check can run without the
        // plugin and the report would otherwise be empty.
        report.add({"load.export", Verdict::Fail, error, options.seed});
        report.print(listing, seeds);
        err << "minihost validate: " << error << '\n';
        if (!options.report.empty()) {
            // A second error text, so that a report that cannot be written is told beside the
            // loading error. The exit status is the same either way.
            std::string reportError;
            if (!writeReport(options, report, seeds, reportFile, reportError)) {
                err << "minihost validate: " << reportError << '\n';
            }
        }
        return exitFailedRun;
    }
    if (selection.selected("load.export")) {
        report.add({"load.export", Verdict::Pass, "main found in " + options.plugin, options.seed});
    }
    // Written as a command line with the values in force, so the number of seeds shown is the one
    // chosen above and not necessarily the option's.
    header << "minihost validate " << options.plugin << " --seed " << options.seed << " --repeat "
           << seeds << " --level " << levelName(options.level);
    for (const std::string& only : options.only) {
        header << " --only " << only;
    }
    for (const std::string& skip : options.skip) {
        header << " --skip " << skip;
    }
    header << '\n';
    FaultLog faults;
    // Filled in the order of the struct's fields. The pins, still unset here, are looked up next.
    Battery battery{
        plugin.library.entry(), plugin.module, faults, options.seed, -1, nullptr, {}, 0};
    if (const PinDescription* pulse = plugin.module.findPin(pulseOutName);
        pulse != nullptr && pulse->isAudioOutput()) {
        battery.pulsePin = pulse->index;
    }
    if (const PinDescription* divider = plugin.module.findPin(pulseDivideName);
        divider != nullptr && divider->isEnumerated()) {
        // Set even when the pin has no choices; offersDivides() then still answers false, as
        // `divides` stays empty.
        battery.divider = divider;
        for (const Choice& choice : divider->choices) {
            battery.divides.push_back(choice.value);
        }
    }
    battery.declaredPins = static_cast<std::int32_t>(plugin.module.pins.size());
    // The instance that came with the loaded plugin is closed before the battery starts, so that
    // the scenarios run without it beside them. The library and the module description stay in
    // use.
    plugin.instance.reset();

    // The seed of the run in which each watched fault was first seen, for its replay.
    std::vector<std::uint64_t> faultSeeds(std::size(faultChecks), options.seed);
    std::vector<bool> faultSeen(std::size(faultChecks), false);
    Progress progress(err, options.progress && !options.quiet && seeds > 1, "minihost validate: ");
    for (std::int32_t run = 0; run < seeds; ++run) {
        // Seeds follow one another: --seed 40 with 3 seeds runs 40, 41 and 42.
        battery.seed = options.seed + static_cast<std::uint64_t>(run);
        runBattery(battery, report, selection, run == 0);
        for (std::size_t i = 0; i < std::size(faultChecks); ++i) {
            // The log is not cleared between runs, so a count above 0 stays there. The flag keeps
            // later runs from replacing the seed of the first one to show the fault.
            if (!faultSeen[i] && faults.tally(faultChecks[i].fault).count > 0) {
                faultSeen[i] = true;
                faultSeeds[i] = battery.seed;
            }
        }
        progress.update(run + 1, seeds,
                        "seed " + std::to_string(battery.seed) + ", " + std::to_string(run + 1) +
                            " of " + std::to_string(seeds));
    }
    progress.finish();
    for (std::size_t i = 0; i < std::size(faultChecks); ++i) {
        if (selection.selected(faultChecks[i].name)) {
            // Made once, after all the seeds, because the tallies cover the whole battery.
            CheckResult result =
                faultCheck(faults, faultChecks[i].fault, faultChecks[i].name, faultChecks[i].clean);
            result.seed = faultSeeds[i];
            report.add(result);
        }
    }
    report.print(listing, seeds, options.quiet);
    for (const CheckResult& result : report.results()) {
        if (result.verdict == Verdict::Fail) {
            listing << "replay: " << report.replayCommand(result, options.plugin) << '\n';
        }
    }
    // Checks that all passed still end as a failed run when the report cannot be written, so that
    // a caller does not go on without it.
    if (!options.report.empty() && !writeReport(options, report, seeds, reportFile, error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    return report.failed() ? exitFailedRun : exitSuccess;
}

} // namespace minihost
