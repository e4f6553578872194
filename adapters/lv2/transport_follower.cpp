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

TransportFollower::TransportFollower(double sampleRate) : sampleRate_(sampleRate) {}

void TransportFollower::reset() {
    *this = TransportFollower(sampleRate_);
}

double TransportFollower::beatsPerSample() const {
    return tempo_ / (sampleRate_ * secondsPerMinute);
}

double TransportFollower::beatAt(std::uint64_t sample) const {
    return anchorBeat_ + samplesBetween(anchorSample_, sample) * speed_ * beatsPerSample();
}

void TransportFollower::anchorAt(std::uint64_t sample, double beat) {
    anchorSample_ = sample;
    anchorBeat_ = beat;
}

bool TransportFollower::hear(std::uint64_t sample, const PositionFields& fields) {
    const double carried = beatAt(sample);
    double reported = carried;
    if (fields.hasBeatsPerBar && positive(fields.beatsPerBar)) {
        beatsPerBar_ = fields.beatsPerBar;
    }
    const bool beatGiven = fields.hasBar && fields.hasBarBeat && std::isfinite(fields.bar) &&
                           std::isfinite(fields.barBeat);
    if (beatGiven) {
        reported = fields.bar * beatsPerBar_ + fields.barBeat;
    } else if (fields.hasFrame && std::isfinite(fields.frame) && frameKnown_) {
        // A host that counts samples only: its jump in frames, at the tempo, is the jump in
        // beats.
        const double expectedFrame = frame_ + samplesBetween(frameSample_, sample) * speed_;
        reported = carried + (fields.frame - expectedFrame) * beatsPerSample();
    }

    const double tempo = fields.hasBeatsPerMinute && positive(fields.beatsPerMinute)
                             ? fields.beatsPerMinute
                             : tempo_;
    const double speed = fields.hasSpeed && std::isfinite(fields.speed) ? fields.speed : speed_;
    const bool relocated = !(std::fabs(reported - carried) <= continuityTolerance);
    const bool changed =
        !heardAny_ || relocated || tempo != tempo_ || (speed != 0.0) != (speed_ != 0.0);

    if (changed || speed != speed_) {
        anchorAt(sample, relocated ? reported : carried);
        tempo_ = tempo;
        speed_ = speed;
    }
    if (fields.hasFrame && std::isfinite(fields.frame)) {
        frameKnown_ = true;
        frameSample_ = sample;
        frame_ = fields.frame;
    }
    heardAny_ = true;
    return changed;
}

TransportAnswer TransportFollower::answerAt(std::uint64_t callStart, std::int32_t offset) const {
    TransportAnswer answer;
    answer.tempo = tempo_;
    answer.running = speed_ != 0.0;
    answer.beatPosition = anchorBeat_ + (samplesBetween(anchorSample_, callStart) * speed_ -
                                         static_cast<double>(offset)) *
                                            beatsPerSample();
    if (!answer.running) {
        answer.beatPosition = anchorBeat_;
    }
    return answer;
}

} // namespace tactorium::lv2
