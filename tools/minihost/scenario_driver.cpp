/*
 * Runs the probe one block at a time, sets the answer the module gets when it asks for the time,
 * and records the pulse pin's edges on the host's timeline for the grid check.
 */
#include "tools/minihost/scenario_driver.h"

namespace minihost {

void ScenarioDriver::block(std::uint32_t count, std::int32_t offset) {
    // The time answer describes the start of the host's buffer, not of this block: at host sample
    // 1124 with offset 100 it is given for 1024.
    const std::uint64_t bufferStart = probe.hostSample() - static_cast<std::uint64_t>(offset);
    if (hostile) {
        probe.instance().timeAnswer = *hostile;
    } else if (answerTime) {
        probe.instance().timeAnswer = timeline.timeInfo(bufferStart);
    } else {
        probe.instance().timeAnswer.reset();
    }
    // The list of changes grows from block to block, so only entries past the old size belong to
    // this one.
    const std::size_t before = probe.changes().size();
    probe.process(offset, count);
    for (std::size_t i = before; i < probe.changes().size(); ++i) {
        const ProbeChange& change = probe.changes()[i];
        if (change.pin != battery_.pulsePin) {
            continue;
        }
        const bool rising = pulseLevel_ == 0.0f && change.level != 0.0f;
        const bool falling = pulseLevel_ != 0.0f && change.level == 0.0f;
        pulseLevel_ = change.level;
        if (!rising && !falling) {
            continue;
        }
        edgeCount_ += rising ? 1 : 0;
        pulseChanges_.push_back({timeline.hostBeatAt(change.sample),
                                 timeline.elapsedAt(change.sample), timeline.beatsPerSample(),
                                 rising, segments_.size() - 1});
    }
    // The latest segment is stretched to the beat reached after each block.
    if (!segments_.empty()) {
        segments_.back().endBeat = timeline.hostBeatAt(probe.hostSample());
    }
}

std::string ScenarioDriver::pulseGridProblem(double settleBeats) const {
    // Without a pulse pin there is nothing to judge, so no problem is reported.
    if (battery_.pulsePin < 0) {
        return "";
    }
    return minihost::pulseGridProblem(segments_, pulseChanges_, settleBeats);
}

} // namespace minihost
