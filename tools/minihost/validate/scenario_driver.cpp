/*
 * Runs one call of the probe and turns the changes it adds on the pulse pin into rising and
 * falling edges, each stored with its beat, elapsed count, tempo and segment. The pulse level
 * carries over between calls, so the first change of a call is compared with the last level of the
 * one before. A pending divide opens its segment in the midst of this walk, and the edges and
 * segments gathered are what pulseGridProblem judges.
 */
#include "tools/minihost/validate/scenario_driver.h"

#include <algorithm>

namespace tactorium::minihost {

void ScenarioDriver::block(std::uint32_t count, std::int32_t offset) {
    HostInstance& instance = probe.getInstance();
    if (hostile || !answerTime) {
        instance.answerInstead(hostile);
    } else {
        instance.answerFromDriver();
    }
    const std::size_t before = probe.getChanges().size();
    probe.process(transport, offset, count);
    const hostkit::Timeline& timeline = transport.getTimeline();
    const std::vector<ProbeChange>& changes = probe.getChanges();
    for (std::size_t i = before; i < changes.size(); ++i) {
        const ProbeChange& change = changes[i];
        if (change.pin != battery.pulsePin) {
            continue;
        }
        // Must come before the edge is stored: the edge takes the last segment's index, and one at
        // the divide's own sample belongs to the new segment.
        if (dividedAt && *dividedAt <= change.sample) {
            markDivide();
        }
        // The buffer holds only the last level announced at a sample: one that an announcement
        // at the same sample follows is the other level, as a pulse that ends and begins afresh
        // there (or begins and ends) gives it.
        const bool followed =
            std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, changes.end(),
                        [&](const ProbeChange& later) {
                            return later.pin == change.pin && later.sample == change.sample;
                        });
        // With the level at 0 and two changes at sample 100, both reporting 0, the first is taken
        // as 1 and the second as 0: a rise and a fall, where the reported levels would give no
        // edge.
        const float level = followed ? (pulseLevel == 0.0f ? 1.0f : 0.0f) : change.level;
        const bool rising = pulseLevel == 0.0f && level != 0.0f;
        const bool falling = pulseLevel != 0.0f && level == 0.0f;
        pulseLevel = level;
        if (!rising && !falling) {
            continue;
        }
        edgeCount += rising ? 1 : 0;
        pulseChanges.push_back({timeline.hostBeatAt(change.sample),
                                timeline.elapsedAt(change.sample), timeline.beatsPerSample(),
                                rising, segments.size() - 1});
    }
    // Takes a divide that no pulse change followed in this call. One due exactly at the next
    // call's first sample stays pending, so that it is taken there.
    if (dividedAt && *dividedAt < transport.getHostSample()) {
        markDivide();
    }
    // The open segment's end moves on with each call, so the segments can be judged after any of
    // them.
    if (!segments.empty()) {
        segments.back().endBeat = timeline.hostBeatAt(transport.getHostSample());
    }
}

std::string ScenarioDriver::pulseGridProblem(double settleBeats) const {
    if (battery.pulsePin < 0) {
        return "";
    }
    return minihost::pulseGridProblem(segments, pulseChanges, settleBeats);
}

} // namespace tactorium::minihost
