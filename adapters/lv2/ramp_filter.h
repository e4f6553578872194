// A host in a tempo ramp that goes on sending the ramp's first tempo: the positions it sends
// while rolling are kept, and once they leave the carried line the frame where they left it is
// found among them; from there a filter of position, rate and curvature, fed every message with
// the rounding's known spread, gives the position and the rate.
//
// Allocates nothing and makes no call: every operation may run in the audio thread.
#pragma once

#include <cstddef>

namespace tactorium::lv2 {

class RampFilter {
  public:
    // The positions heard on the line before a departure counts, and before a ramp is looked
    // for.
    static constexpr std::size_t fewestHeard = 16;

    explicit RampFilter(double sampleRate) noexcept : sampleRate(sampleRate) {}

    // Forgets the positions heard.
    void forget() noexcept;
    // Keeps the host's `beat` at host `frame`, the oldest going when there is no room.
    void remember(double frame, double beat) noexcept {
        heard[(first + count) % capacity] = {frame, beat};
        if (count < capacity) {
            ++count;
        } else {
            first = (first + 1) % capacity;
        }
    }
    std::size_t heardCount() const noexcept { return count; }
    // True when nothing is heard, or `frame` is later than the newest position heard.
    bool laterThanHeard(double frame) const noexcept {
        return count == 0 || frame > heardAt(count - 1).frame;
    }

    // Finds where the positions heard left the carried line, which lies at `measured` at host
    // `frame` and moves `beatsPerFrame`, and brings the filter from there to the newest of
    // them; false while too few are heard.
    bool start(double frame, double measured, double beatsPerFrame) noexcept;
    // The filter carried to a later host frame, and told the host's beat there.
    void advance(double frame) noexcept;
    void measure(double beat) noexcept;

    // Beats, beats a second and beats a second squared, at the frame the filter was carried to.
    double position() const noexcept { return ramp.state[0]; }
    double rate() const noexcept { return ramp.state[1]; }
    double curvature() const noexcept { return ramp.state[2]; }

  private:
    // A host position in beats at a host frame, kept for the rate the positions show.
    struct Heard {
        double frame;
        double beat;
    };
    static constexpr std::size_t capacity = 128;
    // The positions of a ramp as the filter has them at a host frame: beats, beats a second and
    // beats a second squared, and the covariance of those three.
    struct Ramp {
        double frame = 0.0;
        double state[3] = {};
        double covariance[3][3] = {};
    };

    // The `i`th of the positions heard, oldest first.
    const Heard& heardAt(std::size_t i) const noexcept { return heard[(first + i) % capacity]; }

    double sampleRate;
    // Positions heard while rolling since the last change, oldest first from `first`.
    Heard heard[capacity] = {};
    std::size_t count = 0;
    std::size_t first = 0;
    Ramp ramp;
};

} // namespace tactorium::lv2
