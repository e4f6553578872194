// One output's samples kept for the --plot picture as steps: the sample at which each level
// begins, and the level. A render of many bars keeps a step per change, not every sample, and
// no more steps than the picture can show: once there are many, the steps within each of a few
// thousand stretches of the trace so far (narrower than a pixel column of any picture, which
// spans the trace at least) are thinned to its first, lowest, highest and last, which is all a
// column draws. So the memory a trace takes is bounded by the picture, not by the bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tactorium::minihost {

struct PlotStep {
    std::uint64_t sample = 0;
    float level = 0.0f;
};

class PlotTrace {
  public:
    // Appends samples; a new step begins wherever a sample differs from the one before it
    // (a NaN always does).
    void append(const float* samples, std::size_t count);
    // Keeps the samples before end.
    void truncate(std::uint64_t end);

    const std::vector<PlotStep>& getSteps() const { return steps; }
    std::uint64_t getLength() const { return length; }

  private:
    void thin();

    std::vector<PlotStep> steps;
    std::uint64_t length = 0;
};

struct PathPoint {
    double x = 0.0;
    double y = 0.0;
};

// The outline of a trace as a step path from its first sample to its length, through `x` (a
// sample's place across the picture, in pixels) and `y` (a level's place up it): a vertex pair
// at every change of level, and where several changes fall into one pixel column, that column
// once from its lowest level to its highest, so that the path has a few vertices a column
// however many changes the trace holds.
std::vector<PathPoint> stepOutline(const PlotTrace& trace,
                                   const std::function<double(double sample)>& x,
                                   const std::function<double(float level)>& y);

} // namespace tactorium::minihost
