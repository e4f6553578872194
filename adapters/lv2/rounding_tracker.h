// What the messages since the last change bound the host's exact position to, as the least and
// greatest difference from the carried position: a beat on a host's rounding grid bounds the
// exact position to half a step either side, and every message's interval, carried along the
// carried line to a common frame, holds it, so their intersection does. The carried position is
// moved into what is known, and what is known moves with it.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include <algorithm>

namespace tactorium::lv2 {

class RoundingTracker {
  public:
    // A host that rounds to the nearest 1/1920 beat is off by at most half of that.
    static constexpr double finestHalfStep = 0.5 / 1920.0;
    // A message whose interval lies further than this many samples from what the messages
    // before bound the position to shows positions that have left the carried line.
    static constexpr double departureSamples = 1.0;

    // How far from where the positions are expected a message may lie and still be that place
    // rounded, with positions that move `beatsPerSample`.
    static double reach(double beatsPerSample) noexcept {
        return finestHalfStep + departureSamples * beatsPerSample;
    }

    bool isBounded() const noexcept { return bounded; }
    double least() const noexcept { return low; }
    double greatest() const noexcept { return high; }
    // The middle of what is known.
    double middle() const noexcept { return 0.5 * (low + high); }

    // Nothing known, and no easing.
    void forget() noexcept;
    // The exact position lies within [least, greatest] of the carried one.
    void bound(double least, double greatest) noexcept {
        bounded = true;
        low = least;
        high = greatest;
    }
    // After a tempo step inside a cycle, the carried position moves by at most `easingSamples`
    // a message; a jump ends that.
    void setEasing(bool eased) noexcept { easing = eased; }

    // Takes in that the exact position lies within `halfWidth` of `difference` beats from the
    // carried one, with positions that move `beatsPerFrame`, and gives the move of the carried
    // position into what is known. Inline, as every message of a steady host is narrowed.
    double narrow(double difference, double halfWidth, double beatsPerFrame) noexcept {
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
    // The carried position moved by `step` beats, and what is known of it with it.
    double moveBy(double step) noexcept {
        low -= step;
        high -= step;
        return step;
    }
    // True when a message `difference` beats from the carried position, within `halfWidth` of
    // the exact one, lies further from what is known than a sample (`slack` beats) more than
    // rounding can put it.
    bool departs(double difference, double halfWidth, double slack) const noexcept {
        return bounded &&
               (difference - halfWidth > high + slack || difference + halfWidth < low - slack);
    }

  private:
    // After a tempo step inside a cycle the carried position moves by at most this many samples
    // a message: a few messages fall in one pulse, and its length moves by their sum.
    static constexpr double easingSamples = 0.5;
    // Intervals that miss each other by no more than this, in beats, meet at a rounding
    // boundary: what a float keeps of two beats of up to 16.
    static constexpr double tieWidth = 2e-6;

    double moveWithin(double beatsPerFrame) noexcept {
        // A carried position that the messages still allow stays while they allow more than a
        // sample: it may be exact already, as the frames carry a start from frame 0 or a
        // locate. Otherwise it goes to the middle of what they allow, at once; after a tempo
        // step inside a cycle by at most `easingSamples` a message, since there the clock keeps
        // the pulse in progress and takes the moves up in the pulse they fall in.
        const double largestStep = beatsPerFrame;
        if (low <= 0.0 && high >= 0.0 && high - low > largestStep) {
            return 0.0;
        }
        const double easedStep = easingSamples * largestStep;
        return moveBy(easing ? std::clamp(middle(), -easedStep, easedStep) : middle());
    }

    bool bounded = false;
    double low = 0.0;
    double high = 0.0;
    bool easing = false;
};

} // namespace tactorium::lv2
