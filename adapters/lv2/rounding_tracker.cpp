#include "adapters/lv2/rounding_tracker.h"

#include <algorithm>

namespace tactorium::lv2 {

namespace {
// After a tempo step inside a cycle the carried position moves by at most this many samples a
// message: a few messages fall in one pulse, and its length moves by their sum.
constexpr double easingSamples = 0.5;
// Intervals that miss each other by no more than this, in beats, meet at a rounding boundary:
// what a float keeps of two beats of up to 16.
constexpr double tieWidth = 2e-6;
} // namespace

void RoundingTracker::forget() noexcept {
    bounded = false;
    easing = false;
}

void RoundingTracker::bound(double least, double greatest) noexcept {
    bounded = true;
    low = least;
    high = greatest;
}

double RoundingTracker::narrow(double difference, double halfWidth, double beatsPerFrame) noexcept {
    const double least = difference - halfWidth;
    const double greatest = difference + halfWidth;
    // A host's beat may lie a little outside its rounding (a tie, or a sample of its own).
    const double slack = departureSamples * beatsPerFrame;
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
    return moveWithin(beatsPerFrame);
}

double RoundingTracker::moveWithin(double beatsPerFrame) noexcept {
    // A carried position that the messages still allow stays while they allow more than a
    // sample: it may be exact already, as the frames carry a start from frame 0 or a locate.
    // Otherwise it goes to the middle of what they allow, at once; after a tempo step inside a
    // cycle by at most `easingSamples` a message, since there the clock keeps the pulse in
    // progress and takes the moves up in the pulse they fall in.
    const double largestStep = beatsPerFrame;
    if (low <= 0.0 && high >= 0.0 && high - low > largestStep) {
        return 0.0;
    }
    const double easedStep = easingSamples * largestStep;
    return moveBy(easing ? std::clamp(middle(), -easedStep, easedStep) : middle());
}

double RoundingTracker::moveBy(double step) noexcept {
    low -= step;
    high -= step;
    return step;
}

bool RoundingTracker::departs(double difference, double halfWidth, double slack) const noexcept {
    return bounded &&
           (difference - halfWidth > high + slack || difference + halfWidth < low - slack);
}

} // namespace tactorium::lv2
