// One output's samples kept for the --plot picture as steps: the sample at which each level
// begins, and the level. A render of many bars keeps a step per change, not every sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace minihost {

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

    const std::vector<PlotStep>& steps() const { return steps_; }
    std::uint64_t length() const { return length_; }

  private:
    std::vector<PlotStep> steps_;
    std::uint64_t length_ = 0;
};

} // namespace minihost
