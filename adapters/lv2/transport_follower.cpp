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
// A host that rounds to the nearest 1/1920 beat is off by at most half of that; a message
// further than this, or than half the spread of the differences heard, plus this many
// samples, from their middle shows positions that have left the carried line.
constexpr double finestHalfStep = 0.5 / 1920.0;
constexpr double departureSamples = 1.0;
// The rounding of 1/1920 beat as the variance of an error spread evenly over one step.
constexpr double roundingVariance = (1.0 / 1920.0) * (1.0 / 1920.0) / 12.0;
// How fast a ramp's curvature may change, as the variance it gains a second, in beats^2/s^5;
// and the least doubt about the curvature found where the positions left the line, in beats/s^2.
constexpr double curvatureDrift = 1e-5;
constexpr double leastCurvatureDoubt = 0.01;
// The doubt about the curvature added when a message shows that it has changed, in beats/s^2.
constexpr double freshCurvatureDoubt = 0.01;
// Where the positions left the line, their rate is the line's to this part of it.
constexpr double onsetRateDoubt = 1e-4;
// The positions heard on the line before a departure counts, and before a ramp is looked for.
constexpr std::size_t fewestHeard = 16;
// The positions since the onset span this much of a second at least: over a shorter span the
// rounding of the last messages, one of which showed the departure, looks like a sharper ramp.
constexpr double shortestOnsetSpan = 0.03;
// Back to the host's tempo once the rate the positions show is within this part of it and
// changes by less than this part of itself in a second.
constexpr double returned = 0.0015;
// A rate beyond these ratios of the host's tempo is not a ramp but positions that make no sense.
constexpr double slowestRatio = 0.5;
constexpr double fastestRatio = 2.0;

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

void TransportFollower::advanceRamp(double frame) noexcept {
    const double dt = (frame - ramp_.frame) / sampleRate_;
    double* x = ramp_.state;
    x[0] += dt * x[1] + 0.5 * dt * dt * x[2];
    x[1] += dt * x[2];
    // The covariance carried through the same step, and the curvature's drift added.
    const double f[3][3] = {{1.0, dt, 0.5 * dt * dt}, {0.0, 1.0, dt}, {0.0, 0.0, 1.0}};
    double fp[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                fp[i][j] += f[i][k] * ramp_.covariance[k][j];
            }
        }
    }
    const double d2 = dt * dt, d3 = d2 * dt;
    const double drift[3][3] = {{d3 * d2 / 20.0, d2 * d2 / 8.0, d3 / 6.0},
                                {d2 * d2 / 8.0, d3 / 3.0, d2 / 2.0},
                                {d3 / 6.0, d2 / 2.0, dt}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += fp[i][k] * f[j][k];
            }
            ramp_.covariance[i][j] = sum + curvatureDrift * drift[i][j];
        }
    }
    ramp_.frame = frame;
}

void TransportFollower::measureRamp(double beat) noexcept {
    double(&p)[3][3] = ramp_.covariance;
    const double innovation = beat - ramp_.state[0];
    // A message that rounding cannot put where the filter has the ramp shows a curvature
    // that has changed more than the filter allowed: it is doubted afresh.
    if (std::fabs(innovation) > finestHalfStep + departureSamples * ramp_.state[1] / sampleRate_) {
        p[2][2] += freshCurvatureDoubt * freshCurvatureDoubt;
    }
    const double spread = p[0][0] + roundingVariance;
    const double gain[3] = {p[0][0] / spread, p[1][0] / spread, p[2][0] / spread};
    const double row[3] = {p[0][0], p[0][1], p[0][2]};
    for (int i = 0; i < 3; ++i) {
        ramp_.state[i] += gain[i] * innovation;
        for (int j = 0; j < 3; ++j) {
            p[i][j] -= gain[i] * row[j];
        }
    }
}

bool TransportFollower::startRamp(double frame, double measured) noexcept {
    if (heardCount_ < fewestHeard) {
        return false;
    }
    // The carried line, which the positions agreed with until now.
    const double perSecond = beatsPerFrame() * sampleRate_;
    auto line = [&](double at) { return measured + (at - frame) * beatsPerFrame(); };
    auto at = [&](std::size_t i) -> const Heard& {
        return heard_[(heardFirst_ + i) % heardCapacity];
    };
    // The ramp left the line at one of the frames heard, its tempo then changing evenly: the
    // frame whose parabola from there explains the positions' departure best.
    std::size_t onset = heardCount_;
    double bestExplained = -1.0;
    double bestCurvature = 0.0;
    const double newestFrame = at(heardCount_ - 1).frame;
    for (std::size_t j = 0;
         j + 2 < heardCount_ && newestFrame - at(j).frame >= shortestOnsetSpan * sampleRate_; ++j) {
        double byShape = 0.0;
        double shape = 0.0;
        for (std::size_t i = j + 1; i < heardCount_; ++i) {
            const double u = (at(i).frame - at(j).frame) / sampleRate_;
            const double u2 = u * u;
            byShape += (at(i).beat - line(at(i).frame)) * u2;
            shape += u2 * u2;
        }
        const double explained = byShape * byShape / shape;
        if (explained > bestExplained) {
            bestExplained = explained;
            onset = j;
            bestCurvature = 2.0 * byShape / shape;
        }
    }
    if (onset == heardCount_) {
        return false;
    }
    const double onsetFrame = at(onset).frame;
    const double sample = beatsPerFrame();
    ramp_.frame = onsetFrame;
    ramp_.state[0] = line(onsetFrame);
    ramp_.state[1] = perSecond;
    ramp_.state[2] = bestCurvature;
    const double curvatureDoubt = std::max(std::fabs(bestCurvature), leastCurvatureDoubt);
    const double rateDoubt = perSecond * onsetRateDoubt;
    const double doubts[3] = {sample * sample, rateDoubt * rateDoubt,
                              curvatureDoubt * curvatureDoubt};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            ramp_.covariance[i][j] = i == j ? doubts[i] : 0.0;
        }
    }
    for (std::size_t i = onset + 1; i < heardCount_; ++i) {
        advanceRamp(at(i).frame);
        measureRamp(at(i).beat);
    }
    return true;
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

bool TransportFollower::departs(double difference) const noexcept {
    if (differences_ < trustedDifferences || heardCount_ < fewestHeard) {
        return false;
    }
    const double middle = 0.5 * (leastDifference_ + greatestDifference_);
    const double halfSpread = 0.5 * (greatestDifference_ - leastDifference_);
    return std::fabs(difference + moved_ - middle) >
           std::max(halfSpread, finestHalfStep) + departureSamples * beatsPerFrame();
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

    const bool rolling = speed != 0.0 && speed_ != 0.0;
    // Positions that leave the carried line by more than the tolerance while the host's frame
    // goes on as carried, before rounding was known well enough to see them depart: a ramp
    // that began as the roll did, or a steep one. What was heard is kept to find it.
    const bool ranAway = relocated && heardAny_ && frameGiven && !frameMoved && rolling &&
                         !tempoChanged && !followingRate_;
    if ((relocated && !ranAway) || tempoChanged || frameMoved || startsOrStops) {
        forgetRate();
        followingRate_ = false;
    }
    if (relocated || tempoChanged || frameMoved || startsOrStops) {
        forgetRounding();
    }
    // Only a message from a later frame than the last adds to what is known.
    const bool evidence = rolling && heardAny_ && frame != hostFrame_;
    const bool later =
        heardCount_ == 0 || frame > heard_[(heardFirst_ + heardCount_ - 1) % heardCapacity].frame;
    if (speed != 0.0 && later && (evidence || heardCount_ == 0)) {
        heard_[(heardFirst_ + heardCount_) % heardCapacity] = {frame, reported};
        if (heardCount_ < heardCapacity) {
            ++heardCount_;
        } else {
            heardFirst_ = (heardFirst_ + 1) % heardCapacity;
        }
    }

    double tempo = hostTempo;
    double target = measured;
    bool jumped = relocated;
    // Positions that ran away are a ramp only where the ramp found explains them; otherwise
    // they are a relocation, taken at once.
    if (!followingRate_ && evidence && (ranAway || (!relocated && departs(difference))) &&
        startRamp(frame, measured) &&
        (!ranAway || std::fabs(ramp_.state[0] - reported) <=
                         finestHalfStep + departureSamples * beatsPerFrame())) {
        followingRate_ = true;
        jumped = false;
    } else if (followingRate_ && evidence) {
        advanceRamp(frame);
        measureRamp(reported);
    }
    if (followingRate_) {
        const double hostRate = hostTempo / secondsPerMinute;
        const double rate = ramp_.state[1];
        const double ratio = rate / hostRate;
        const bool settled = std::fabs(ratio - 1.0) < returned &&
                             std::fabs(ramp_.state[2]) < returned * std::fabs(rate);
        if (!(ratio >= slowestRatio && ratio <= fastestRatio) || settled) {
            followingRate_ = false;
            forgetRate();
            forgetRounding();
        } else {
            advanceRamp(frame);
            tempo = rate * secondsPerMinute;
            target = ramp_.state[0];
        }
    }
    const double largestStep = beatsPerFrame();
    double position = reported;
    if (!jumped) {
        position = followingRate_
                       ? measured + std::clamp(target - measured, -largestStep, largestStep)
                       : measured + stepTowards(difference, evidence);
    }
    const bool changed = !heardAny_ || jumped || frameMoved || tempo != tempo_ || startsOrStops;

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
    if (timeline_.getRunning()) {
        // The timeline took index 0 back at its own rate; the module goes forward at the tempo.
        answer.beatPosition +=
            static_cast<double>(offset) * (timeline_.beatsPerSample() - beatsPerFrame());
    }
    return answer;
}

} // namespace tactorium::lv2
