#include "adapters/lv2/ramp_filter.h"

#include "adapters/lv2/rounding_tracker.h"

#include <algorithm>
#include <cmath>

namespace tactorium::lv2 {

namespace {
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
// The positions since the onset span this much of a second at least: over a shorter span the
// rounding of the last messages, one of which showed the departure, looks like a sharper ramp.
constexpr double shortestOnsetSpan = 0.03;
} // namespace

void RampFilter::forget() noexcept {
    count = 0;
    first = 0;
}

void RampFilter::advance(double frame) noexcept {
    const double dt = (frame - ramp.frame) / sampleRate;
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

void RampFilter::measure(double beat) noexcept {
    double(&p)[3][3] = ramp.covariance;
    const double innovation = beat - ramp.state[0];
    // A message that rounding cannot put where the filter has the ramp shows a curvature
    // that has changed more than the filter allowed: it is doubted afresh.
    if (std::fabs(innovation) > RoundingTracker::reach(ramp.state[1] / sampleRate)) {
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

bool RampFilter::start(double frame, double measured, double beatsPerFrame) noexcept {
    if (count < fewestHeard) {
        return false;
    }
    // The carried line, which the positions agreed with until now.
    const double perFrame = beatsPerFrame;
    const double perSecond = perFrame * sampleRate;
    auto line = [&](double at) { return measured + (at - frame) * perFrame; };
    // The frames heard in order and how far each position lies off the line, worked out once
    // for the search, which weighs every later one from each frame.
    double frames[capacity];
    double offLine[capacity];
    for (std::size_t i = 0; i < count; ++i) {
        const Heard& position = heardAt(i);
        frames[i] = position.frame;
        offLine[i] = position.beat - line(position.frame);
    }
    // The ramp left the line at one of the frames heard, its tempo then changing evenly: the
    // frame whose parabola from there explains the positions' departure best.
    std::size_t onset = count;
    double bestExplained = -1.0;
    double bestCurvature = 0.0;
    const double newestFrame = frames[count - 1];
    for (std::size_t j = 0;
         j + 2 < count && newestFrame - frames[j] >= shortestOnsetSpan * sampleRate; ++j) {
        double byShape = 0.0;
        double shape = 0.0;
        for (std::size_t i = j + 1; i < count; ++i) {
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
    if (onset == count) {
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
    for (std::size_t i = onset + 1; i < count; ++i) {
        advance(frames[i]);
        measure(heardAt(i).beat);
    }
    return true;
}

} // namespace tactorium::lv2
