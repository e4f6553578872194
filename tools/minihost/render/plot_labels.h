// Where the --plot picture's labels go along its time axis, so that no two overlap: a label
// that may be left out (a beat number) is drawn only where it fits, and one that must be
// shown (a scheduled change) goes to the first row below in which it fits.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace tactorium::minihost {

// A label's extent along the axis, in pixels.
struct LabelSpan {
    double left = 0.0;
    double right = 0.0;
};

// One row of labels, each kept at least `gap` pixels from the others. The labels placed are
// kept in order along the row, so that placing one costs the logarithm of their number: a
// picture of many bars tries a label at every beat.
class LabelRow {
  public:
    explicit LabelRow(double gap) : gap(gap) {}
    bool fits(const LabelSpan& span) const;
    // Takes the span if it fits; answers whether it did.
    bool place(const LabelSpan& span);

  private:
    double gap;
    std::map<double, double> spans; // left edge to right edge, apart by at least the gap
};

// The row, from 0, of each label, in the order given: the first row in which it fits.
std::vector<std::size_t> stackLabels(const std::vector<LabelSpan>& labels, double gap);

} // namespace tactorium::minihost
