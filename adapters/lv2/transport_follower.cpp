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
// A host that rounds to the nearest 1/1920 beat is off by at most half of that; a message whose
// interval lies further than this many samples from what the messages before bound the position
// to shows positions that have left the carried line.
constexpr double finestHalfStep = 0.5 / 1920.0;
constexpr double departureSamples = 1.0;
// A beat within this part of a step of the grid of 1/3840 (Ardour's 1/1920 of an eighth, or of
// a quarter given in eighths) is taken as rounded; an exact beat lies there once in about 125.
constexpr double roundingGrid = 3840.0;
constexpr double onRoundingGrid = 0.004;
// What a float keeps of a beat, relative to its size: an exact host's beat is that exact.
constexpr double floatPrecision = 0x1p-23;
// After a tempo step inside a cycle the carried position moves by at most this many samples a
// message: a few messages fall in one pulse, and its length moves by their sum.
constexpr double easingSamples = 0.5;
// Intervals that miss each other by no more than this, in beats, meet at a rounding boundary:
// what a float keeps of two beats of up to 16.
constexpr double tieWidth = 2e-6;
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

// Forward, standing or backward.
int direction(double speed) {
    return speed > 0.0 ? 1 : (speed < 0.0 ? -1 : 0);
}

// Half the width of the interval around a message's beat in which the exact position lies: half
// a step where the beat lies on a host's rounding grid, else what a float keeps of it.
double roundingHalfWidth(const PositionFields& fields) {
    const double steps = fields.barBeat * roundingGrid;
    if (!fields.hasBarBeat || std::fabs(steps - std::round(steps)) <= onRoundingGrid) {
        return finestHalfStep;
    }
    return (std::fabs(fields.barBeat) + 1.0) * floatPrecision;
}

// A host value that can be used as a tempo, a bar length or a note value.
bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}

// How far from where the positions are expected a message may lie and still be that place
// rounded, with positions that move `beatsPerSample`.
double roundingReach(double beatsPerSample) {
    return finestHalfStep + departureSamples * beatsPerSample;
}
} // namespace

TransportFollower::TransportFollower(double sampleRate) noexcept
    : timeline(sampleRate, defaultTempo, 0.0, false) {}

void TransportFollower::reset() noexcept {
    *this = TransportFollower(timeline.getSampleRate());
}

double TransportFollower::beatsPerFrame() const noexcept {
    return tempo / (timeline.getSampleRate() * secondsPerMinute);
}

double TransportFollower::hostFrameAt(std::uint64_t sample) const noexcept {
    return hostFrame + samplesBetween(hostFrameSample, sample) * speed;
}

double TransportFollower::reportedBeat(const PositionFields& fields, double heardBeatsPerBar,
                                       double heardBeatUnit, bool meterChanged, bool frameHeld,
                                       double carried) noexcept {
    if (!(fields.hasBar && fields.hasBarBeat)) {
        return carried;
    }
    // The bar's beats in the meter's unit, their fraction either in that unit too or, as
    // Ardour gives it, in quarter notes.
    const double unitInQuarters = quarterUnit / heardBeatUnit;
    const double wholeBeats = std::floor(fields.barBeat);
    const double bars = fields.bar * heardBeatsPerBar;
    const double inUnits = (bars + fields.barBeat) * unitInQuarters;
    const double quarterFraction =
        (bars + wholeBeats) * unitInQuarters + (fields.barBeat - wholeBeats);
    if (!std::isfinite(inUnits) || !std::isfinite(quarterFraction)) {
        return carried;
    }
    if (meterChanged) {
        MeterOffset* known = nullptr;
        for (std::size_t i = 0; i < meterCount; ++i) {
            if (meters[i].beatsPerBar == heardBeatsPerBar && meters[i].beatUnit == heardBeatUnit) {
                known = &meters[i];
            }
        }
        const double counted = fractionInQuarters ? quarterFraction : inUnits;
        const double offset = std::round((carried - counted) * meterGrid) / meterGrid;
        if (frameHeld && std::fabs(offset) < largestOffset) {
            // Rolled into a new meter, as the frames show: the song goes on where it was, and
            // the bars are counted from here.
            meterOffset = offset;
            if (known == nullptr) {
                known = &meters[meterCount < meterCapacity ? meterCount++ : meterCapacity - 1];
            }
            *known = {heardBeatsPerBar, heardBeatUnit, meterOffset};
        } else {
            meterOffset = known != nullptr ? known->offset : 0.0;
        }
    }
    // Where the two readings differ, the one that goes on from the carried position is the
    // host's, and is kept for the messages that show no difference.
    const bool unitsFit = std::fabs(meterOffset + inUnits - carried) <= continuityTolerance;
    const bool quartersFit =
        std::fabs(meterOffset + quarterFraction - carried) <= continuityTolerance;
    if (unitsFit != quartersFit) {
        fractionInQuarters = quartersFit;
    }
    return meterOffset + (fractionInQuarters ? quarterFraction : inUnits);
}

void TransportFollower::advanceRamp(double frame) noexcept {
    const double dt = (frame - ramp.frame) / timeline.getSampleRate();
    double* x = ramp.state;
    x[0] += dt * x[1] + 0.5 * dt * dt * x[2];
    x[1] += dt * x[2];
    // The covariance carried through the same step, and the curvature's drift added.
    const double f[3][3] = {{1.0, dt, 0.5 * dt * dt}, {0.0, 1.0, dt}, {0.0, 0.0, 1.0}};
    double fp[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                fp[i][j] += f[i][k] * ramp.covariance[k][j];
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
            ramp.covariance[i][j] = sum + curvatureDrift * drift[i][j];
        }
    }
    ramp.frame = frame;
}

void TransportFollower::measureRamp(double beat) noexcept {
    double(&p)[3][3] = ramp.covariance;
    const double innovation = beat - ramp.state[0];
    // A message that rounding cannot put where the filter has the ramp shows a curvature
    // that has changed more than the filter allowed: it is doubted afresh.
    if (std::fabs(innovation) > roundingReach(ramp.state[1] / timeline.getSampleRate())) {
        p[2][2] += freshCurvatureDoubt * freshCurvatureDoubt;
    }
    const double spread = p[0][0] + roundingVariance;
    const double gain[3] = {p[0][0] / spread, p[1][0] / spread, p[2][0] / spread};
    const double row[3] = {p[0][0], p[0][1], p[0][2]};
    for (int i = 0; i < 3; ++i) {
        ramp.state[i] += gain[i] * innovation;
        for (int j = 0; j < 3; ++j) {
            p[i][j] -= gain[i] * row[j];
        }
    }
}

bool TransportFollower::startRamp(double frame, double measured) noexcept {
    if (heardCount < fewestHeard) {
        return false;
    }
    const double sampleRate = timeline.getSampleRate();
    // The carried line, which the positions agreed with until now.
    const double perFrame = beatsPerFrame();
    const double perSecond = perFrame * sampleRate;
    auto line = [&](double at) { return measured + (at - frame) * perFrame; };
    // The frames heard in order and how far each position lies off the line, worked out once
    // for the search, which weighs every later one from each frame.
    double frames[heardCapacity];
    double offLine[heardCapacity];
    for (std::size_t i = 0; i < heardCount; ++i) {
        const Heard& position = heardAt(i);
        frames[i] = position.frame;
        offLine[i] = position.beat - line(position.frame);
    }
    // The ramp left the line at one of the frames heard, its tempo then changing evenly: the
    // frame whose parabola from there explains the positions' departure best.
    std::size_t onset = heardCount;
    double bestExplained = -1.0;
    double bestCurvature = 0.0;
    const double newestFrame = frames[heardCount - 1];
    for (std::size_t j = 0;
         j + 2 < heardCount && newestFrame - frames[j] >= shortestOnsetSpan * sampleRate; ++j) {
        double byShape = 0.0;
        double shape = 0.0;
        for (std::size_t i = j + 1; i < heardCount; ++i) {
            const double u = (frames[i] - frames[j]) / sampleRate;
            const double u2 = u * u;
            byShape += offLine[i] * u2;
            shape += u2 * u2;
        }
        const double explained = byShape * byShape / shape;
        if (explained > bestExplained) {
            bestExplained = explained;
            onset = j;
            bestCurvature = 2.0 * byShape / shape;
        }
    }
    if (onset == heardCount) {
        return false;
    }
    const double onsetFrame = frames[onset];
    ramp.frame = onsetFrame;
    ramp.state[0] = line(onsetFrame);
    ramp.state[1] = perSecond;
    ramp.state[2] = bestCurvature;
    const double curvatureDoubt = std::max(std::fabs(bestCurvature), leastCurvatureDoubt);
    const double rateDoubt = perSecond * onsetRateDoubt;
    const double doubts[3] = {perFrame * perFrame, rateDoubt * rateDoubt,
                              curvatureDoubt * curvatureDoubt};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            ramp.covariance[i][j] = i == j ? doubts[i] : 0.0;
        }
    }
    for (std::size_t i = onset + 1; i < heardCount; ++i) {
        advanceRamp(frames[i]);
        measureRamp(heardAt(i).beat);
    }
    return true;
}

const TransportFollower::Heard& TransportFollower::heardAt(std::size_t i) const noexcept {
    return heard[(heardFirst + i) % heardCapacity];
}

void TransportFollower::forgetRate() noexcept {
    heardCount = 0;
    heardFirst = 0;
}

void TransportFollower::forgetRounding() noexcept {
    bounded = false;
    easing = false;
}

void TransportFollower::bound(double least, double greatest) noexcept {
    bounded = true;
    low = least;
    high = greatest;
}

double TransportFollower::narrow(double difference, double halfWidth) noexcept {
    const double least = difference - halfWidth;
    const double greatest = difference + halfWidth;
    // A host's beat may lie a little outside its rounding (a tie, or a sample of its own).
    const double slack = departureSamples * beatsPerFrame();
    const double newLow = std::max(low, least);
    const double newHigh = std::min(high, greatest);
    if (bounded && newLow <= newHigh) {
        bound(newLow, newHigh);
    } else if (bounded && newLow - newHigh <= tieWidth) {
        // The exact position on a rounding boundary, which one message rounded each way.
        bound(newHigh, newLow);
    } else if (bounded && least <= high + slack && greatest >= low - slack) {
        bound(std::max(low - slack, least), std::min(high + slack, greatest));
    } else {
        // Nothing known yet, or a message that contradicts what was: the newest is the host's.
        bound(least, greatest);
    }
    return moveWithin();
}

double TransportFollower::moveWithin() noexcept {
    // A carried position that the messages still allow stays while they allow more than a
    // sample: it may be exact already, as the frames carry a start from frame 0 or a locate.
    // Otherwise it goes to the middle of what they allow, at once; after a tempo step inside a
    // cycle by at most `easingSamples` a message, since there the clock keeps the pulse in
    // progress and takes the moves up in the pulse they fall in.
    const double largestStep = beatsPerFrame();
    if (low <= 0.0 && high >= 0.0 && high - low > largestStep) {
        return 0.0;
    }
    const double middle = 0.5 * (low + high);
    const double easedStep = easingSamples * largestStep;
    return moveBy(easing ? std::clamp(middle, -easedStep, easedStep) : middle);
}

double TransportFollower::moveBy(double step) noexcept {
    low -= step;
    high -= step;
    return step;
}

bool TransportFollower::departs(double difference, double halfWidth) const noexcept {
    if (!bounded || heardCount < fewestHeard) {
        return false;
    }
    const double slack = departureSamples * beatsPerFrame();
    return difference - halfWidth > high + slack || difference + halfWidth < low - slack;
}

bool TransportFollower::hear(std::uint64_t sample, const PositionFields& fields,
                             bool atCycleStart) noexcept {
    const double carried = timeline.hostBeatAt(sample);
    const double expectedFrame = hostFrameAt(sample);
    const bool frameGiven = fields.hasFrame && std::isfinite(fields.frame);
    const double frame = frameGiven ? fields.frame : expectedFrame;
    const double frameMove = heardAny ? frame - expectedFrame : 0.0;
    const bool frameMoved = !(std::fabs(frameMove) < 0.5);
    // Where the carried position lies at the host's frame: a locate of the frame moves it by
    // the frames at the tempo.
    const double measured = carried + frameMove * beatsPerFrame();

    const double heardBeatsPerBar =
        fields.hasBeatsPerBar && positive(fields.beatsPerBar) ? fields.beatsPerBar : beatsPerBar;
    const double heardBeatUnit =
        fields.hasBeatUnit && positive(fields.beatUnit) ? fields.beatUnit : beatUnit;
    const bool meterChanged =
        heardAny && (heardBeatsPerBar != beatsPerBar || heardBeatUnit != beatUnit);
    const double heardTempo = fields.hasBeatsPerMinute && positive(fields.beatsPerMinute)
                                  ? fields.beatsPerMinute
                                  : hostTempo;
    const double heardSpeed = fields.hasSpeed && std::isfinite(fields.speed) ? fields.speed : speed;
    // Playing backwards is not rolling for the module, nor evidence of the song's line.
    const bool startsOrStops = direction(heardSpeed) != direction(speed);
    const bool tempoChanged = heardTempo != hostTempo;

    const double reported = reportedBeat(fields, heardBeatsPerBar, heardBeatUnit, meterChanged,
                                         frameGiven && !frameMoved, measured);
    const double difference = reported - measured;
    const double halfWidth = roundingHalfWidth(fields);
    // Written so that a position that is not a number counts as a relocation.
    bool relocated = !heardAny || !(std::fabs(difference) <= continuityTolerance);

    const bool rolling = heardSpeed > 0.0 && speed > 0.0;
    const double slack = departureSamples * beatsPerFrame();
    // A new tempo heard while rolling at a cycle's start took effect somewhere in the frames
    // since the last message, which the host did not split there: the exact position now lies
    // between the carried one and where the new tempo would have put it over all those frames, as
    // far as the rounding known before allows, and within the message's own rounding.
    bool steppedInCycle = false;
    if (tempoChanged && rolling && heardAny && !frameMoved && atCycleStart) {
        const double frames = frame - hostFrame;
        const double delta =
            frames * (heardTempo - tempo) / (timeline.getSampleRate() * secondsPerMinute);
        const double before = bounded ? low : -halfWidth;
        const double after = bounded ? high : halfWidth;
        const double least =
            std::max(before + std::min(0.0, delta) - slack, difference - halfWidth);
        const double greatest =
            std::min(after + std::max(0.0, delta) + slack, difference + halfWidth);
        if (least <= greatest) {
            steppedInCycle = true;
            relocated = false;
            bound(least, greatest);
            easing = true;
        }
    }
    // JACK's first cycle after a relocation gives the new frame with the beat and tempo of the
    // old place: read from the frame, and the next message says whether that was right.
    const bool stale =
        relocated && heardAny && frameGiven && frameMoved && !tempoChanged &&
        (reported == lastReported || std::fabs(reported - carried) <= continuityTolerance);
    if (stale) {
        relocated = false;
    }

    // Positions that leave the carried line by more than the tolerance while the host's frame
    // goes on as carried, before rounding was known well enough to see them depart: a ramp
    // that began as the roll did, or a steep one. What was heard is kept to find it.
    const bool ranAway = relocated && heardAny && frameGiven && !frameMoved && rolling &&
                         !tempoChanged && !followingRate;
    if ((relocated && !ranAway) || tempoChanged || frameMoved || startsOrStops) {
        forgetRate();
        followingRate = false;
    }
    // What the rounding told holds along the carried line: through a locate of the frame, a
    // start or a stop, and a new tempo while standing still.
    if (relocated || (tempoChanged && !steppedInCycle && (rolling || frameMoved))) {
        forgetRounding();
    }
    // What a message adds to what is known: an exact one, its position; a rounded one, while
    // rolling, from a later frame than the last and not at a locate, where a host that cuts
    // its beat down to the step rather than rounding it would pull the frames' exact reading
    // towards its own.
    const bool exact = halfWidth < finestHalfStep;
    const bool evidence =
        heardAny && !stale && (exact || (rolling && frame != hostFrame && !frameMoved));
    const bool later = heardCount == 0 || frame > heardAt(heardCount - 1).frame;
    if (heardSpeed > 0.0 && !stale && later && ((rolling && evidence) || heardCount == 0)) {
        heard[(heardFirst + heardCount) % heardCapacity] = {frame, reported};
        if (heardCount < heardCapacity) {
            ++heardCount;
        } else {
            heardFirst = (heardFirst + 1) % heardCapacity;
        }
    }

    double followedTempo = heardTempo;
    double target = measured;
    bool jumped = relocated;
    // Positions that ran away are a ramp only where the ramp found explains them; otherwise
    // they are a relocation, taken at once.
    if (!followingRate && rolling && evidence && !steppedInCycle &&
        (ranAway || (!relocated && departs(difference, halfWidth))) && startRamp(frame, measured) &&
        (!ranAway || std::fabs(ramp.state[0] - reported) <= roundingReach(beatsPerFrame()))) {
        followingRate = true;
        jumped = false;
    } else if (followingRate && rolling && evidence) {
        advanceRamp(frame);
        measureRamp(reported);
    }
    if (followingRate) {
        const double hostRate = heardTempo / secondsPerMinute;
        const double rate = ramp.state[1];
        const double ratio = rate / hostRate;
        const bool settled = std::fabs(ratio - 1.0) < returned &&
                             std::fabs(ramp.state[2]) < returned * std::fabs(rate);
        if (!(ratio >= slowestRatio && ratio <= fastestRatio) || settled) {
            followingRate = false;
            forgetRate();
            forgetRounding();
        } else {
            advanceRamp(frame);
            followedTempo = rate * secondsPerMinute;
            target = ramp.state[0];
        }
    }
    const double largestStep = beatsPerFrame();
    double position = reported;
    if (jumped) {
        bound(-halfWidth, halfWidth);
        easing = false;
    } else if (followingRate) {
        position = measured + std::clamp(target - measured, -largestStep, largestStep);
    } else if (steppedInCycle) {
        // The carried position is no guide here: the middle.
        position = measured + moveBy(0.5 * (low + high));
    } else {
        position = measured + (evidence ? narrow(difference, halfWidth) : 0.0);
    }
    const bool changed = !heardAny || jumped || frameMoved || followedTempo != tempo ||
                         startsOrStops ||
                         (exact && !(std::fabs(position - carried) <= largestStep));

    if (changed || heardSpeed != speed || position != carried) {
        tempo = followedTempo;
        speed = heardSpeed;
        timeline.setTempo(sample, followedTempo * heardSpeed);
        if (heardSpeed != 0.0) {
            timeline.start(sample);
        } else {
            timeline.stop(sample);
        }
        // The timeline's own count went on while it was stopped; a start goes on from the
        // position the host holds.
        timeline.jump(sample, position);
    }
    hostTempo = heardTempo;
    lastReported = reported;
    beatsPerBar = heardBeatsPerBar;
    beatUnit = heardBeatUnit;
    hostFrame = frame;
    hostFrameSample = sample;
    heardAny = true;
    return changed;
}

TimeInfo TransportFollower::answerAt(std::uint64_t bufferStart,
                                     std::int32_t offset) const noexcept {
    TimeInfo answer = timeline.timeInfo(bufferStart);
    answer.tempo = tempo;
    if (speed < 0.0) {
        // Backwards the transport stands for the module, where the host is at the call.
        answer.flags &= ~TIME_INFO_TRANSPORT_RUNNING;
        answer.beatPosition = timeline.hostBeatAt(bufferStart + static_cast<std::uint64_t>(offset));
    } else if (timeline.getRunning()) {
        // The timeline took index 0 back at its own rate; the module goes forward at the tempo.
        answer.beatPosition +=
            static_cast<double>(offset) * (timeline.beatsPerSample() - beatsPerFrame());
    }
    return answer;
}

} // namespace tactorium::lv2
