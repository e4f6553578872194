#include "adapters/lv2/transport_follower.h"

#include <cmath>

namespace tactorium::lv2 {

namespace {
constexpr double secondsPerMinute = 60.0;

double samplesBetween(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(static_cast<std::int64_t>(to - from));
}

// A host value that can be used as a tempo or a bar length.
bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}
} // namespace

TransportFollower::TransportFollower(double sampleRate) noexcept
    : sampleRate_(sampleRate), timeline_(sampleRate, defaultTempo, 0.0, false) {}

void TransportFollower::reset() noexcept {
    *this = TransportFollower(sampleRate_);
}

double TransportFollower::beatsPerSample() const noexcept {
    return tempo_ / (sampleRate_ * secondsPerMinute);
}

double TransportFollower::reportedBeat(std::uint64_t sample,
                                       const PositionFields& fields) const noexcept {
    const double carried = timeline_.hostBeatAt(sample);
    if (fields.hasBar && fields.hasBarBeat && std::isfinite(fields.bar) &&
        std::isfinite(fields.barBeat)) {
        return fields.bar * beatsPerBar_ + fields.barBeat;
    }
    if (fields.hasFrame && std::isfinite(fields.frame) && frameKnown_) {
        // A host that counts samples only: its jump in frames, at the tempo, is the jump in
        // beats.
        const double expectedFrame = frame_ + samplesBetween(frameSample_, sample) * speed_;
        return carried + (fields.frame - expectedFrame) * beatsPerSample();
    }
    return carried;
}

bool TransportFollower::hear(std::uint64_t sample, const PositionFields& fields) noexcept {
    if (fields.hasBeatsPerBar && positive(fields.beatsPerBar)) {
        beatsPerBar_ = fields.beatsPerBar;
    }
    const double carried = timeline_.hostBeatAt(sample);
    const double reported = reportedBeat(sample, fields);
    const double tempo = fields.hasBeatsPerMinute && positive(fields.beatsPerMinute)
                             ? fields.beatsPerMinute
                             : tempo_;
    const double speed = fields.hasSpeed && std::isfinite(fields.speed) ? fields.speed : speed_;
    // Written so that a position that is not a number counts as a relocation.
    const bool relocated = !(std::fabs(reported - carried) <= continuityTolerance);
    const bool changed =
        !heardAny_ || relocated || tempo != tempo_ || (speed != 0.0) != (speed_ != 0.0);

    if (changed || speed != speed_) {
        tempo_ = tempo;
        speed_ = speed;
        timeline_.setTempo(sample, tempo * speed);
        if (speed != 0.0) {
            timeline_.start(sample);
        } else {
            timeline_.stop(sample);
        }
        // The timeline's own count went on while it was stopped; a start goes on from the
        // position the host holds.
        timeline_.jump(sample, relocated ? reported : carried);
    }
    if (fields.hasFrame && std::isfinite(fields.frame)) {
        frameKnown_ = true;
        frameSample_ = sample;
        frame_ = fields.frame;
    }
    heardAny_ = true;
    return changed;
}

TimeInfo TransportFollower::answerAt(std::uint64_t bufferStart,
                                     std::int32_t offset) const noexcept {
    TimeInfo answer = timeline_.timeInfo(bufferStart);
    answer.tempo = tempo_;
    if (timeline_.running()) {
        // The timeline took index 0 back at its own rate; the module goes forward at the tempo.
        answer.beatPosition +=
            static_cast<double>(offset) * (timeline_.beatsPerSample() - beatsPerSample());
    }
    return answer;
}

} // namespace tactorium::lv2
