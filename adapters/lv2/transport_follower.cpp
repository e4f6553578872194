#include "adapters/lv2/transport_follower.h"

#include <algorithm>
#include <cmath>

namespace tactorium::lv2 {

namespace {
// Back to the host's tempo once the rate the positions show is within this part of it and
// changes by less than this part of itself in a second.
constexpr double returned = 0.0015;
// A rate beyond these ratios of the host's tempo is not a ramp but positions that make no sense.
constexpr double slowestRatio = 0.5;
constexpr double fastestRatio = 2.0;

// Forward, standing or backward.
int direction(double speed) {
    return speed > 0.0 ? 1 : (speed < 0.0 ? -1 : 0);
}
} // namespace

TransportFollower::TransportFollower(double sampleRate) noexcept
    : timeline(sampleRate, defaultTempo, 0.0, false), ramp(sampleRate) {
    setTempo(defaultTempo);
    offsetRate = timeline.beatsPerSample() - beatsPerFrame();
}

void TransportFollower::reset() noexcept {
    *this = TransportFollower(timeline.getSampleRate());
}

double TransportFollower::hostFrameAt(std::uint64_t sample) const noexcept {
    return hostFrame + hostkit::Timeline::samplesBetween(hostFrameSample, sample) * speed;
}

bool TransportFollower::departs(double difference, double halfWidth) const noexcept {
    return ramp.heardCount() >= RampFilter::fewestHeard &&
           rounding.departs(difference, halfWidth,
                            RoundingTracker::departureSamples * beatsPerFrame());
}

bool TransportFollower::heardSteadily(std::uint64_t sample, const PositionFields& fields) noexcept {
    // Rolling with no ramp followed, the tempo, speed and meter as before, the frame where the
    // speed carried the last one and on from it, the beat on the rounding grid and within the
    // tolerance of the carried position, and no departure from what the rounding knows: of the
    // full path (hearAny) only the rounding's evidence, the position remembered and the narrowing
    // are left, and no change.
    if (!heardAny || followingRate || !(speed > 0.0) || !reading.keepsHeld(fields, tempo, speed)) {
        return false;
    }
    const double frame = fields.frame;
    const double frameMove = frame - hostFrameAt(sample);
    if (!(std::fabs(frameMove) < 0.5) || frame == hostFrame) {
        return false;
    }
    const double carried = timeline.hostBeatAt(sample);
    const double measured = carried + frameMove * beatsPerFrame();
    const PositionReading::Placement placed = reading.placeSteady(fields, measured);
    const double difference = placed.beat - measured;
    const double halfWidth = RoundingTracker::finestHalfStep;
    const bool later = ramp.laterThanHeard(frame);
    // The departure is weighed with this message's position among those heard.
    const bool enoughHeard = ramp.heardCount() + (later ? 1 : 0) >= RampFilter::fewestHeard;
    if (!(std::fabs(difference) <= continuityTolerance) ||
        (enoughHeard && rounding.departs(difference, halfWidth,
                                         RoundingTracker::departureSamples * beatsPerFrame()))) {
        return false;
    }
    reading.keep(placed);
    if (later) {
        ramp.remember(frame, placed.beat);
    }
    const double position = measured + rounding.narrow(difference, halfWidth, beatsPerFrame());
    if (position != carried) {
        setTimelineTempo(sample, tempo * speed);
        timeline.start(sample);
        timeline.jump(sample, position);
    }
    lastReported = placed.beat;
    hostFrame = frame;
    hostFrameSample = sample;
    return true;
}

bool TransportFollower::hearAny(std::uint64_t sample, const PositionFields& fields,
                                bool atCycleStart) noexcept {
    const double carried = timeline.hostBeatAt(sample);
    const double expectedFrame = hostFrameAt(sample);
    const HostMessage message = reading.read(fields);
    const bool frameGiven = message.frameGiven;
    const double frame = frameGiven ? message.frame : expectedFrame;
    const double frameMove = heardAny ? frame - expectedFrame : 0.0;
    const bool frameMoved = !(std::fabs(frameMove) < 0.5);
    // Where the carried position lies at the host's frame: a locate of the frame moves it by
    // the frames at the tempo.
    const double measured = carried + frameMove * beatsPerFrame();

    const double heardTempo = message.tempo;
    const double heardSpeed = message.speed;
    // Playing backwards is not rolling for the module, nor evidence of the song's line.
    const bool startsOrStops = direction(heardSpeed) != direction(speed);
    const bool tempoChanged = message.tempoChanged;

    const double reported = reading.beatOf(fields, message, frameGiven && !frameMoved, measured);
    const double difference = reported - measured;
    const double halfWidth = message.halfWidth;
    // Written so that a position that is not a number counts as a relocation.
    bool relocated = !heardAny || !(std::fabs(difference) <= continuityTolerance);

    const bool rolling = heardSpeed > 0.0 && speed > 0.0;
    const double slack = RoundingTracker::departureSamples * beatsPerFrame();
    // A new tempo heard while rolling at a cycle's start took effect somewhere in the frames
    // since the last message, which the host did not split there: the exact position now lies
    // between the carried one and where the new tempo would have put it over all those frames, as
    // far as the rounding known before allows, and within the message's own rounding.
    bool steppedInCycle = false;
    if (tempoChanged && rolling && heardAny && !frameMoved && atCycleStart) {
        const double frames = frame - hostFrame;
        const double delta =
            frames * (heardTempo - tempo) / (timeline.getSampleRate() * secondsPerMinute);
        const double before = rounding.isBounded() ? rounding.least() : -halfWidth;
        const double after = rounding.isBounded() ? rounding.greatest() : halfWidth;
        const double least =
            std::max(before + std::min(0.0, delta) - slack, difference - halfWidth);
        const double greatest =
            std::min(after + std::max(0.0, delta) + slack, difference + halfWidth);
        if (least <= greatest) {
            steppedInCycle = true;
            relocated = false;
            rounding.bound(least, greatest);
            rounding.setEasing(true);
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
        ramp.forget();
        followingRate = false;
    }
    // What the rounding told holds along the carried line: through a locate of the frame, a
    // start or a stop, and a new tempo while standing still.
    if (relocated || (tempoChanged && !steppedInCycle && (rolling || frameMoved))) {
        rounding.forget();
    }
    // What a message adds to what is known: an exact one, its position; a rounded one, while
    // rolling, from a later frame than the last and not at a locate, where a host that cuts
    // its beat down to the step rather than rounding it would pull the frames' exact reading
    // towards its own.
    const bool exact = halfWidth < RoundingTracker::finestHalfStep;
    const bool evidence =
        heardAny && !stale && (exact || (rolling && frame != hostFrame && !frameMoved));
    if (heardSpeed > 0.0 && !stale && ramp.laterThanHeard(frame) &&
        ((rolling && evidence) || ramp.heardCount() == 0)) {
        ramp.remember(frame, reported);
    }

    double followedTempo = heardTempo;
    double target = measured;
    bool jumped = relocated;
    // Positions that ran away are a ramp only where the ramp found explains them; otherwise
    // they are a relocation, taken at once.
    if (!followingRate && rolling && evidence && !steppedInCycle &&
        (ranAway || (!relocated && departs(difference, halfWidth))) &&
        ramp.start(frame, measured, beatsPerFrame()) &&
        (!ranAway ||
         std::fabs(ramp.position() - reported) <= RoundingTracker::reach(beatsPerFrame()))) {
        followingRate = true;
        jumped = false;
    } else if (followingRate && rolling && evidence) {
        ramp.advance(frame);
        ramp.measure(reported);
    }
    if (followingRate) {
        const double hostRate = heardTempo / secondsPerMinute;
        const double rate = ramp.rate();
        const double ratio = rate / hostRate;
        const bool settled = std::fabs(ratio - 1.0) < returned &&
                             std::fabs(ramp.curvature()) < returned * std::fabs(rate);
        if (!(ratio >= slowestRatio && ratio <= fastestRatio) || settled) {
            followingRate = false;
            ramp.forget();
            rounding.forget();
        } else {
            ramp.advance(frame);
            followedTempo = rate * secondsPerMinute;
            target = ramp.position();
        }
    }
    const double largestStep = beatsPerFrame();
    double position = reported;
    if (jumped) {
        rounding.bound(-halfWidth, halfWidth);
        rounding.setEasing(false);
    } else if (followingRate) {
        position = measured + std::clamp(target - measured, -largestStep, largestStep);
    } else if (steppedInCycle) {
        // The carried position is no guide here: the middle.
        position = measured + rounding.moveBy(rounding.middle());
    } else {
        position =
            measured + (evidence ? rounding.narrow(difference, halfWidth, beatsPerFrame()) : 0.0);
    }
    const bool changed = !heardAny || jumped || frameMoved || followedTempo != tempo ||
                         startsOrStops ||
                         (exact && !(std::fabs(position - carried) <= largestStep));

    if (changed || heardSpeed != speed || position != carried) {
        setTempo(followedTempo);
        speed = heardSpeed;
        setTimelineTempo(sample, followedTempo * heardSpeed);
        if (heardSpeed != 0.0) {
            timeline.start(sample);
        } else {
            timeline.stop(sample);
        }
        // The timeline's own count went on while it was stopped; a start goes on from the
        // position the host holds.
        timeline.jump(sample, position);
    }
    reading.take(message);
    lastReported = reported;
    hostFrame = frame;
    hostFrameSample = sample;
    heardAny = true;
    return changed;
}

} // namespace tactorium::lv2
