// The words above the --plot picture and beside its lanes, worked out without drawing so that
// they can be checked in every build.
#pragma once

#include "tools/minihost/render/plot_trace.h"
#include "tools/minihost/render/render_log.h"

#include <string>
#include <vector>

namespace tactorium::minihost {

// The module's name and how the render began: the tempo and divide at its first sample, with
// "at the start, then changing" for one that changes during the render, the rate and the
// blocks; `changesMarked` adds that the changes are marked.
std::string plotTitle(const RenderLog& log, bool changesMarked);

// The levels a lane's scale marks: the lowest and the highest it shows (0 among them), and
// every other level it holds, in increasing order, as long as a mark lies at least
// `closest` of the scale's span from the marks already kept.
std::vector<float> scaleMarks(const PlotTrace& trace, double closest);

} // namespace tactorium::minihost
