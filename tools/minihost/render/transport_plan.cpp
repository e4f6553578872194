#include "tools/minihost/render/transport_plan.h"

#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

namespace {

// How near its target, in samples, a sample's beat may lie and count as at it. The timeline's
// beats are a float sum (beats per sample times a count), which misses a target that falls
// exactly on a sample by a few units in the last place (4 beats at 225 bpm and 44100 Hz end
// at sample 47040, which the sum puts just short of beat 4), and would put the target's sample
// one later; the sum is off by far less than this, and a target is not this near a sample
// otherwise.
constexpr double onTargetSamples = 1e-4;

// The first sample at or after `target`, from the timeline's search `found` and the beat at a
// sample as the search counts it.
template <typename BeatAt>
std::uint64_t firstAtOrAfter(std::uint64_t found, double target, double beatsPerSample,
                             BeatAt beatAt) {
    if (found > 0 && found != UINT64_MAX &&
        beatAt(found - 1) >= target - onTargetSamples * beatsPerSample) {
        return found - 1;
    }
    return found;
}

// The first sample at which the beat count reaches `beat`.
std::uint64_t sampleReaching(const hostkit::Timeline& timeline, double beat) {
    return firstAtOrAfter(timeline.sampleReachingBeat(beat), beat, timeline.beatsPerSample(),
                          [&](std::uint64_t sample) { return timeline.beatAt(sample); });
}

// Meant for changes marked changesNothing, where the value asked for is also the value in force.
std::string alreadyText(const ScheduledChange& change) {
    switch (change.kind) {
    case ScheduledChange::Kind::Stop:
        return "the transport is already stopped";
    case ScheduledChange::Kind::Start:
        return "the transport is already running";
    case ScheduledChange::Kind::Tempo:
        return "the tempo is already " + formatDouble(change.value);
    case ScheduledChange::Kind::Divide:
        return "the divide is already " + formatDouble(change.value);
    case ScheduledChange::Kind::Jump:
        return "the position is already beat " + formatDouble(change.value);
    }
    return "";
}

} // namespace

std::uint64_t RenderLength::endSample(const hostkit::Timeline& timeline) const {
    if (seconds) {
        return static_cast<std::uint64_t>(std::llround(*seconds * timeline.getSampleRate()));
    }
    return firstAtOrAfter(timeline.sampleReachingElapsed(elapsedBeats), elapsedBeats,
                          timeline.beatsPerSample(),
                          [&](std::uint64_t sample) { return timeline.elapsedAt(sample); });
}

TransportPlan planTransport(hostkit::Timeline timeline, std::int32_t divide,
                            const Schedule& schedule, const RenderLength& length) {
    TransportPlan plan;
    std::uint64_t last = 0;
    std::optional<double> lastBeat;
    bool ended = false;
    for (const ScheduledChange& change : schedule.getChanges()) {
        PlannedChange planned{change, std::nullopt, false, false, timeline};
        // Changes written for one beat happen together, at one sample, in the order given,
        // however the ones before them moved the count (a jump, then a start).
        const bool together = lastBeat && *lastBeat == change.beat;
        const std::uint64_t at =
            together ? last : std::max(sampleReaching(timeline, change.beat), last);
        ended = ended || at >= length.endSample(timeline);
        if (ended) {
            plan.changes.push_back(planned);
            continue;
        }
        planned.sample = at;
        planned.late = !together && timeline.beatAt(at) - change.beat > timeline.beatsPerSample();
        switch (change.kind) {
        case ScheduledChange::Kind::Tempo:
            planned.changesNothing = change.value == timeline.getTempo();
            timeline.setTempo(at, change.value);
            break;
        case ScheduledChange::Kind::Stop:
            planned.changesNothing = !timeline.getRunning();
            timeline.stop(at);
            break;
        case ScheduledChange::Kind::Start:
            planned.changesNothing = timeline.getRunning();
            timeline.start(at);
            break;
        case ScheduledChange::Kind::Jump:
            // To where the count already is, within a sample.
            planned.changesNothing =
                std::fabs(timeline.beatAt(at) - change.value) < timeline.beatsPerSample();
            timeline.jump(at, change.value);
            break;
        case ScheduledChange::Kind::Divide:
            planned.changesNothing = static_cast<std::int32_t>(change.value) == divide;
            divide = static_cast<std::int32_t>(change.value);
            break;
        }
        last = at;
        lastBeat = change.beat;
        planned.timeline = timeline;
        plan.changes.push_back(planned);
    }
    plan.samples = std::max(length.endSample(timeline), last);
    return plan;
}

std::vector<std::string> TransportPlan::warnings() const {
    std::vector<std::string> lines;
    for (const PlannedChange& planned : changes) {
        const std::string& name = planned.change.text;
        // This test comes first because such a change has no sample to print. The chain gives a
        // change at most one line, and one that changes nothing is not also called late.
        if (!planned.sample) {
            lines.push_back(name + " never applies: the render ends before beat " +
                            formatDouble(planned.change.beat));
        } else if (planned.changesNothing) {
            lines.push_back(name + " changes nothing: " + alreadyText(planned.change));
        } else if (planned.late) {
            lines.push_back(name + ": beat " + formatDouble(planned.change.beat) +
                            " had passed when it came due; it applies at sample " +
                            std::to_string(*planned.sample));
        }
    }
    return lines;
}

} // namespace tactorium::minihost
