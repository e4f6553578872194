#include "adapters/lv2/transport_follower.h"

#include <algorithm>
#include <cmath>

namespace tactorium::lv2 {

namespace {
constexpr double secondsPerMinute = 60.0;
// Bar lines of every meter lie on this grid of beats, so the offset of a meter's bar count,
// worked out from one rounded message, is taken to it and keeps none of that rounding.
constexpr double meterGrid = 64.0;
// An offset of the bar count beyond this many beats is no song's.
constexpr double largestOffset = 2147483648.0;
// Differences heard from this many messages on are spread enough around the exact position for
// their middle to be trusted.
constexpr std::size_t trustedDifferences = 16;
// The positions' rate against the host's tempo: followed from this relative departure on, and
// the tempo told again once back within the second; the rate measured over the last messages
// is good to some ten-thousandths.
constexpr double departure = 0.004;
constexpr double returned = 0.0015;
// A rate beyond these ratios of the host's tempo is not a ramp but positions that make no sense.
constexpr double slowestRatio = 0.5;
constexpr double fastestRatio = 2.0;
// The positions kept for their rate lie this much of a second apart at least, and are heard
// over a tenth of a second, and a full store of them, before their rate counts.
constexpr double heardSpacing = 0.01;
constexpr double shortestHearing = 0.1;
// While following a rate, the part of each difference taken.
constexpr double followingGain = 0.125;

double samplesBetween(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(static_cast<std::int64_t>(to - from));
}

// A host value that can be used as a tempo, a bar length or a note value.
bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}
} // namespace

TransportFollower::TransportFollower(double sampleRate) noexcept
    : sampleRate_(sampleRate), timeline_(sampleRate, defaultTempo, 0.0, false) {}

void TransportFollower::reset() noexcept {
    *this = TransportFollower(sampleRate_);
}

double TransportFollower::beatsPerFrame() const noexcept {
    return tempo_ / (sampleRate_ * secondsPerMinute);
}

double TransportFollower::hostFrameAt(std::uint64_t sample) const noexcept {
    return hostFrame_ + samplesBetween(hostFrameSample_, sample) * speed_;
}

double TransportFollower::reportedBeat(const PositionFields& fields, double beatsPerBar,
                                       double beatUnit, bool meterChanged, bool frameHeld,
                                       double carried) noexcept {
    if (!(fields.hasBar && fields.hasBarBeat)) {
        return carried;
    }
    // The bar's beats in the meter's unit, their fraction either in that unit too or, as
    // Ardour gives it, in quarter notes.
    const double unitInQuarters = quarterUnit / beatUnit;
    const double wholeBeats = std::floor(fields.barBeat);
    const double bars = fields.bar * beatsPerBar;
    const double inUnits = (bars + fields.barBeat) * unitInQuarters;
    const double quarterFraction =
        (bars + wholeBeats) * unitInQuarters + (fields.barBeat - wholeBeats);
    if (!std::isfinite(inUnits) || !std::isfinite(quarterFraction)) {
        return carried;
    }
    if (meterChanged) {
        MeterOffset* known = nullptr;
        for (std::size_t i = 0; i < meterCount_; ++i) {
            if (meters_[i].beatsPerBar == beatsPerBar && meters_[i].beatUnit == beatUnit) {
                known = &meters_[i];
            }
        }
        const double counted = fractionInQuarters_ ? quarterFraction : inUnits;
        const double offset = std::round((carried - counted) * meterGrid) / meterGrid;
        if (frameHeld && std::fabs(offset) < largestOffset) {
            // Rolled into a new meter, as the frames show: the song goes on where it was, and
            // the bars are counted from here.
            meterOffset_ = offset;
            if (known == nullptr) {
                known = &meters_[meterCount_ < meterCapacity ? meterCount_++ : meterCapacity - 1];
            }
            *known = {beatsPerBar, beatUnit, meterOffset_};
        } else {
            meterOffset_ = known != nullptr ? known->offset : 0.0;
        }
    }
    // Where the two readings differ, the one that goes on from the carried position is the
    // host's, and is kept for the messages that show no difference.
    const bool unitsFit = std::fabs(meterOffset_ + inUnits - carried) <= continuityTolerance;
    const bool quartersFit =
        std::fabs(meterOffset_ + quarterFraction - carried) <= continuityTolerance;
    if (unitsFit != quartersFit) {
        fractionInQuarters_ = quartersFit;
    }
    return meterOffset_ + (fractionInQuarters_ ? quarterFraction : inUnits);
}

double TransportFollower::heardRate() const noexcept {
    if (heardCount_ < heardCapacity) {
        return 0.0;
    }
    const Heard& newest = heard_[(heardFirst_ + heardCount_ - 1) % heardCapacity];
    const double span = newest.frame - heard_[heardFirst_].frame;
    if (!(span >= shortestHearing * sampleRate_)) {
        return 0.0;
    }
    // beat - newest beat = a + b x + c x^2 with x the frames from the newest over the span,
    // by least squares; the rate at the newest is b over the span.
    double sums[5] = {};    // of x^0 .. x^4
    double moments[3] = {}; // of y, x y, x^2 y
    for (std::size_t i = 0; i < heardCount_; ++i) {
        const Heard& h = heard_[(heardFirst_ + i) % heardCapacity];
        const double x = (h.frame - newest.frame) / span;
        const double y = h.beat - newest.beat;
        double power = 1.0;
        for (double& sum : sums) {
            sum += power;
            power *= x;
        }
        moments[0] += y;
        moments[1] += x * y;
        moments[2] += x * x * y;
    }
    // Cramer's rule on the normal equations, for b.
    const double s0 = sums[0], s1 = sums[1], s2 = sums[2], s3 = sums[3], s4 = sums[4];
    const double determinant =
        s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s3 * s2) + s2 * (s1 * s3 - s2 * s2);
    const double forB = s0 * (moments[1] * s4 - s3 * moments[2]) -
                        moments[0] * (s1 * s4 - s3 * s2) + s2 * (s1 * moments[2] - moments[1] * s2);
    const double rate = forB / determinant / span;
    return std::isfinite(rate) ? rate : 0.0;
}

void TransportFollower::forgetRate() noexcept {
    heardCount_ = 0;
    heardFirst_ = 0;
}

void TransportFollower::forgetRounding() noexcept {
    differences_ = 0;
    moved_ = 0.0;
}

double TransportFollower::stepTowards(double difference, bool evidence) noexcept {
    const double largestStep = beatsPerFrame();
    if (followingRate_) {
        return std::clamp(difference * followingGain, -largestStep, largestStep);
    }
    if (evidence) {
        // Measured against the carried position as it was at the last change.
        const double heard = difference + moved_;
        leastDifference_ = differences_ == 0 ? heard : std::min(leastDifference_, heard);
        greatestDifference_ = differences_ == 0 ? heard : std::max(greatestDifference_, heard);
        ++differences_;
    }
    if (differences_ < trustedDifferences) {
        return 0.0;
    }
    const double middle = 0.5 * (leastDifference_ + greatestDifference_);
    const double step = std::clamp(middle - moved_, -largestStep, largestStep);
    moved_ += step;
    return step;
}

bool TransportFollower::hear(std::uint64_t sample, const PositionFields& fields) noexcept {
    const double carried = timeline_.hostBeatAt(sample);
    const double expectedFrame = hostFrameAt(sample);
    const bool frameGiven = fields.hasFrame && std::isfinite(fields.frame);
    const double frame = frameGiven ? fields.frame : expectedFrame;
    const double frameMove = heardAny_ ? frame - expectedFrame : 0.0;
    const bool frameMoved = !(std::fabs(frameMove) < 0.5);
    // Where the carried position lies at the host's frame: a locate of the frame moves it by
    // the frames at the tempo.
    const double measured = carried + frameMove * beatsPerFrame();

    const double beatsPerBar =
        fields.hasBeatsPerBar && positive(fields.beatsPerBar) ? fields.beatsPerBar : beatsPerBar_;
    const double beatUnit =
        fields.hasBeatUnit && positive(fields.beatUnit) ? fields.beatUnit : beatUnit_;
    const bool meterChanged = heardAny_ && (beatsPerBar != beatsPerBar_ || beatUnit != beatUnit_);
    const double hostTempo = fields.hasBeatsPerMinute && positive(fields.beatsPerMinute)
                                 ? fields.beatsPerMinute
                                 : hostTempo_;
    const double speed = fields.hasSpeed && std::isfinite(fields.speed) ? fields.speed : speed_;
    const bool startsOrStops = (speed != 0.0) != (speed_ != 0.0);
    const bool tempoChanged = hostTempo != hostTempo_;

    const double reported = reportedBeat(fields, beatsPerBar, beatUnit, meterChanged,
                                         frameGiven && !frameMoved, measured);
    const double difference = reported - measured;
    // Written so that a position that is not a number counts as a relocation.
    const bool relocated = !heardAny_ || !(std::fabs(difference) <= continuityTolerance);

    // A relocation the frames do not show, in a host that gives them, is the positions running
    // away from the carried ones at the tempo: a ramp, whose rate is still being heard.
    if (!heardAny_ || tempoChanged || frameMoved || startsOrStops || (relocated && !frameGiven)) {
        forgetRate();
        followingRate_ = false;
    }
    if (relocated || tempoChanged) {
        forgetRounding();
    }
    const bool rolling = speed != 0.0 && speed_ != 0.0;
    // Only a message from a later frame than the last adds to what is known.
    const bool evidence = rolling && heardAny_ && frame != hostFrame_;
    const bool spaced =
        heardCount_ > 0 && frame - heard_[(heardFirst_ + heardCount_ - 1) % heardCapacity].frame >=
                               heardSpacing * sampleRate_;
    if ((evidence && spaced) || (speed != 0.0 && heardCount_ == 0)) {
        heard_[(heardFirst_ + heardCount_) % heardCapacity] = {frame, reported};
        if (heardCount_ < heardCapacity) {
            ++heardCount_;
        } else {
            heardFirst_ = (heardFirst_ + 1) % heardCapacity;
        }
    }

    const double hostRate = hostTempo / (sampleRate_ * secondsPerMinute);
    const double rate = heardRate();
    const double ratio = rate / hostRate;
    const bool sensibleRate = ratio >= slowestRatio && ratio <= fastestRatio;
    const bool wasFollowing = followingRate_;
    if (!sensibleRate) {
        followingRate_ = false;
    } else if (!followingRate_ && std::fabs(ratio - 1.0) > departure) {
        followingRate_ = true;
    } else if (followingRate_ && std::fabs(ratio - 1.0) < returned) {
        followingRate_ = false;
    }
    if (wasFollowing != followingRate_) {
        forgetRounding();
    }
    const double tempo = followingRate_ ? rate * sampleRate_ * secondsPerMinute : hostTempo;

    const double position = relocated ? reported : measured + stepTowards(difference, evidence);
    const bool changed = !heardAny_ || relocated || frameMoved || tempo != tempo_ || startsOrStops;

    if (changed || speed != speed_ || position != carried) {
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
        timeline_.jump(sample, position);
    }
    hostTempo_ = hostTempo;
    beatsPerBar_ = beatsPerBar;
    beatUnit_ = beatUnit;
    hostFrame_ = frame;
    hostFrameSample_ = sample;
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
            static_cast<double>(offset) * (timeline_.beatsPerSample() - beatsPerFrame());
    }
    return answer;
}

} // namespace tactorium::lv2
