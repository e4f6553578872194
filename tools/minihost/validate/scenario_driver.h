// One scenario of the validation battery: an output probe driven with a transport, block by
// block, that keeps the changes of "Pulse Out" with the host's beat at each and the segments
// of the run between discontinuities, for the pulse grid.
#pragma once

#include "host_kit/timeline.h"
#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/output_probe.h"
#include "tools/minihost/validate/pulse_grid.h"

#include "host/time_info.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace minihost {

// Drives a probe with a transport, block by block, and keeps the changes of "Pulse Out" with
// the host's beat at each.
class ScenarioDriver {
  public:
    ScenarioDriver(const Battery& battery, const std::string& scenario, float rate,
                   std::int32_t block, double tempo, double startBeat, bool running,
                   std::int32_t hostPins = 0)
        : probe(battery.entry, battery.module, battery.faults, scenario),
          timeline(rate, tempo, startBeat, running), battery_(battery) {
        if (probe.created()) {
            probe.start(rate, block, hostPins > 0 ? hostPins : battery.declaredPins);
        }
    }

    bool ready() const { return probe.created(); }

    void setDivide(std::int32_t divide, std::uint32_t time) {
        if (battery_.divider != nullptr) {
            probe.instance().module().queuePinValue(time, battery_.divider->index, divide);
        }
        divide_ = divide;
        mark();
    }

    // A new segment from here: after a seek, a tempo or divide change, a start or a stop, or
    // before a tempo ramp. An unchecked one is left out of the pulse grid.
    void mark(bool checked = true, bool ramps = false) {
        const std::uint64_t sample = probe.hostSample();
        const double beat = timeline.hostBeatAt(sample);
        segments_.push_back({beat, beat, divide_, timeline.getRunning(), checked,
                             timeline.elapsedAt(sample), timeline.beatsPerSample(), ramps});
    }

    // One call of `count` samples at buffer position `offset`, answered from the timeline
    // (or the hostile answer, or nothing), and its rising edges kept.
    void block(std::uint32_t count, std::int32_t offset = 0);

    void run(std::uint64_t samples) {
        const auto size = static_cast<std::uint64_t>(probe.blockSize());
        while (samples > 0) {
            const std::uint64_t count = samples < size ? samples : size;
            block(static_cast<std::uint32_t>(count));
            samples -= count;
        }
    }

    std::uint64_t samplesFor(double beats) const {
        return static_cast<std::uint64_t>(
            std::ceil(beats * secondsPerMinute * timeline.getSampleRate() / timeline.getTempo()));
    }

    void runBeats(double beats) { run(samplesFor(beats)); }

    // Rising edges of "Pulse Out" so far.
    std::size_t edgeCount() const { return edgeCount_; }

    // The longest stretch without a rising edge, in host beats, for a run without seeks.
    double longestSilence() const { return minihost::longestSilence(pulseChanges_); }

    // Empty when the pulse grid holds (see pulse_grid.h) from the first sample of every segment,
    // or from `settleBeats` after it, or the module has no "Pulse Out"; otherwise the first
    // problem.
    std::string pulseGridProblem(double settleBeats = 0.0) const;

    OutputProbe probe;
    tactorium::hostkit::Timeline timeline;
    bool answerTime = true;
    std::optional<TimeInfo> hostile;

  private:
    static constexpr double secondsPerMinute = 60.0;

    const Battery& battery_;
    std::int32_t divide_ = 0;
    float pulseLevel_ = 0.0f;
    std::vector<Segment> segments_;
    std::vector<PulseChange> pulseChanges_;
    std::size_t edgeCount_ = 0;
};

// A run from the first sample: the divide delivered at once, then the first segment.
inline void begin(ScenarioDriver& driver, std::int32_t divide) {
    driver.setDivide(divide, driver.probe.instance().sampleClock);
}

} // namespace minihost
