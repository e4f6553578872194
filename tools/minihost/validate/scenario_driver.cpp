#include "tools/minihost/validate/scenario_driver.h"

#include <algorithm>

namespace minihost {

void ScenarioDriver::block(std::uint32_t count, std::int32_t offset) {
    const std::uint64_t bufferStart = probe.hostSample() - static_cast<std::uint64_t>(offset);
    if (hostile) {
        probe.instance().timeAnswer = *hostile;
    } else if (answerTime) {
        probe.instance().timeAnswer = timeline.timeInfo(bufferStart);
    } else {
        probe.instance().timeAnswer.reset();
    }
    const std::size_t before = probe.changes().size();
    probe.process(offset, count);
    const std::vector<ProbeChange>& changes = probe.changes();
    for (std::size_t i = before; i < changes.size(); ++i) {
        const ProbeChange& change = changes[i];
        if (change.pin != battery_.pulsePin) {
            continue;
        }
        // The buffer holds only the last level announced at a sample: one that an announcement
        // at the same sample follows is the other level, as a pulse that ends and begins afresh
        // there (or begins and ends) gives it.
        const bool followed =
            std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, changes.end(),
                        [&](const ProbeChange& later) {
                            return later.pin == change.pin && later.sample == change.sample;
                        });
        const float level = followed ? (pulseLevel_ == 0.0f ? 1.0f : 0.0f) : change.level;
        const bool rising = pulseLevel_ == 0.0f && level != 0.0f;
        const bool falling = pulseLevel_ != 0.0f && level == 0.0f;
        pulseLevel_ = level;
        if (!rising && !falling) {
            continue;
        }
        edgeCount_ += rising ? 1 : 0;
        pulseChanges_.push_back({timeline.hostBeatAt(change.sample),
                                 timeline.elapsedAt(change.sample), timeline.beatsPerSample(),
                                 rising, segments_.size() - 1});
    }
    if (!segments_.empty()) {
        segments_.back().endBeat = timeline.hostBeatAt(probe.hostSample());
    }
}

std::string ScenarioDriver::pulseGridProblem(double settleBeats) const {
    if (battery_.pulsePin < 0) {
        return "";
    }
    return minihost::pulseGridProblem(segments_, pulseChanges_, settleBeats);
}

} // namespace minihost
