// The --plot picture: the audio outputs over the first bars, one trace each, drawn over the
// host's beat grid.
#pragma once

#include "tools/minihost/output/output_file.h"
#include "tools/minihost/render/plot_trace.h"
#include "tools/minihost/render/render_log.h"

#include <string>
#include <vector>

namespace tactorium::minihost {

// False in a build without cairo; --plot is refused there.
bool plotSupported();

// traces holds, for each audio output in pin order, its samples from 0 up to the plot's end.
// Writes the open file; the caller finishes and commits it.
bool writePlot(OutputFile& file, const RenderLog& log, const std::vector<PlotTrace>& traces,
               std::string& error);

} // namespace tactorium::minihost
