// One scenario of the validation battery: an output probe driven with a transport, block by
// block, that keeps the changes of "Pulse Out" with the host's beat at each and the segments
// of the run between discontinuities, for the pulse grid.
#pragma once

#include "host_kit/timeline.h"
#include "host_kit/transport_driver.h"
#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/output_probe.h"
#include "tools/minihost/validate/pulse_grid.h"

#include "host/time_info.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

// How the pulse grid takes a segment: checked; checked but for the widths of pulses, since
// its tempo ramps and the grid's half pulse changes under each; or left out.
enum class SegmentKind : std::uint8_t { Checked, Ramps, Unchecked };

// A change of the host's transport, in the host kit's terms.
struct HostChange {
    hostkit::TransportChange::Kind kind;
    double value = 0.0;
};

// Drives a probe with a transport, block by block, and keeps the changes of "Pulse Out" with
// the host's beat at each.
class ScenarioDriver {
  public:
    ScenarioDriver(const Battery& suite, const std::string& scenario, float rate,
                   std::int32_t block, double tempo, double startBeat, bool running,
                   std::int32_t hostPins = 0)
        : probe(suite.entry, suite.module, suite.faults, scenario), battery(suite),
          transport(probe.getInstance().getModule(),
                    hostkit::Timeline(rate, tempo, startBeat, running)) {
        // Each call sets the scenario's answers (block); a request before the first is null.
        probe.getInstance().drivenBy(transport);
        probe.getInstance().answerInstead(std::nullopt);
        if (probe.created()) {
            probe.start(rate, block, hostPins > 0 ? hostPins : suite.declaredPins);
        }
    }

    bool ready() const { return probe.created(); }

    // The transport the calls are answered from; a scenario changes it between calls, by
    // change or changeWithin.
    const hostkit::Timeline& getTimeline() const { return transport.getTimeline(); }
    std::uint64_t getHostSample() const { return transport.getHostSample(); }

    // The divide as a pin event at sample clock `time`, which may lie in a later call: the new
    // divide's segment begins at the event's sample, where the module takes it.
    void setDivide(std::int32_t value, std::uint32_t time) {
        if (battery.divider != nullptr) {
            probe.getInstance().getModule().queuePinValue(time, battery.divider->index, value);
        }
        divide = value;
        const std::uint64_t now = transport.getHostSample();
        dividedAt = now + (time - transport.clockAt(now));
        if (*dividedAt == now) {
            markDivide();
        }
    }

    // A new segment from here, where the answers change but the transport does not (hostile
    // ones begin or end). A divide whose event the host's clock has moved past (a seek) is
    // taken here.
    void mark(SegmentKind kind = SegmentKind::Checked) {
        if (dividedAt && *dividedAt <= transport.getHostSample()) {
            dividedAt.reset();
        }
        markAt(transport.getHostSample(), kind);
    }

    // Changes of the host's transport at the sample the scenario has reached, in the order
    // given, as the host kit's loop applies them; the grid starts a segment after them (one
    // for changes together, as a jump and a start).
    void change(std::initializer_list<HostChange> changes,
                SegmentKind kind = SegmentKind::Checked) {
        changeWithin(changes);
        mark(kind);
    }
    // Changes inside the segment: the steps of a ramp, a tempo while stopped, which the free
    // run follows from the change on with no new segment.
    void changeWithin(std::initializer_list<HostChange> changes) {
        for (const HostChange& change : changes) {
            hostkit::TransportChange{transport.getHostSample(), change.kind, change.value}.applyTo(
                transport.getTimeline());
        }
    }

    // One call of `count` samples at buffer position `offset`, answered from the transport
    // (or the hostile answer, or nothing), and its rising edges kept.
    void block(std::uint32_t count, std::int32_t offset = 0);

    // The host's clock moves by delta samples, as in a seek, and the instance is told by
    // Resume.
    void moveClock(std::int64_t delta) {
        transport.advance(delta);
        probe.getInstance().getModule().resume();
    }

    void run(std::uint64_t samples) {
        const auto size = static_cast<std::uint64_t>(probe.getBlockSize());
        while (samples > 0) {
            const std::uint64_t count = samples < size ? samples : size;
            block(static_cast<std::uint32_t>(count));
            samples -= count;
        }
    }

    std::uint64_t samplesFor(double beats) const {
        const hostkit::Timeline& timeline = transport.getTimeline();
        return static_cast<std::uint64_t>(
            std::ceil(beats * secondsPerMinute * timeline.getSampleRate() / timeline.getTempo()));
    }

    void runBeats(double beats) { run(samplesFor(beats)); }

    // Rising edges of "Pulse Out" so far.
    std::size_t getEdgeCount() const { return edgeCount; }

    // The longest stretch without a rising edge, in host beats, for a run without seeks.
    double longestSilence() const { return minihost::longestSilence(pulseChanges); }

    // Empty when the pulse grid holds (see pulse_grid.h) from the first sample of every segment,
    // or from `settleBeats` after it, or the module has no "Pulse Out"; otherwise the first
    // problem.
    std::string pulseGridProblem(double settleBeats = 0.0) const;

    OutputProbe probe;
    bool answerTime = true;
    std::optional<TimeInfo> hostile;

  private:
    void markAt(std::uint64_t sample, SegmentKind kind = SegmentKind::Checked) {
        const hostkit::Timeline& timeline = transport.getTimeline();
        const double beat = timeline.hostBeatAt(sample);
        segments.push_back({beat, beat, divide, timeline.getRunning(),
                            kind != SegmentKind::Unchecked, timeline.elapsedAt(sample),
                            timeline.beatsPerSample(), kind == SegmentKind::Ramps});
    }
    // The divide's segment, at the sample of its event; the one before ends there.
    void markDivide() {
        if (!segments.empty()) {
            segments.back().endBeat = transport.getTimeline().hostBeatAt(*dividedAt);
        }
        markAt(*dividedAt);
        dividedAt.reset();
    }
    static constexpr double secondsPerMinute = 60.0;

    const Battery& battery;
    hostkit::TransportDriver transport;
    std::int32_t divide = 0;
    std::optional<std::uint64_t> dividedAt; // the host sample of a divide not yet taken
    float pulseLevel = 0.0f;
    std::vector<Segment> segments;
    std::vector<PulseChange> pulseChanges;
    std::size_t edgeCount = 0;
};

// A run from the first sample: the divide delivered at once, then the first segment.
inline void begin(ScenarioDriver& driver, std::int32_t divide) {
    driver.setDivide(divide, driver.probe.getInstance().sampleClock());
}

} // namespace tactorium::minihost
