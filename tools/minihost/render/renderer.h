// The render's transport loop: the host kit's transport driver plays the plan's changes, at
// the samples the plan found for them, over blocks of the block size from host sample 0 (the
// module sees the low 32 bits of that count as its sample clock), each block one buffer
// delivered from position 0. A tempo change, stop, start or jump splits the block at its
// sample, and each call's time information gives the position at index 0 of the buffer as the
// transport then stands; a divide change is queued as a pin event stamped with its sample.
// The render steps the driver call by call: what it does between calls (keep what the instance
// told, write each block out, show progress) may allocate and throw, which the driver's loop
// must not.
#pragma once

#include "host_kit/timeline.h"
#include "host_kit/transport_driver.h"
#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/render/render_log.h"
#include "tools/minihost/render/render_outputs.h"
#include "tools/minihost/render/render_settings.h"
#include "tools/minihost/render/render_summary.h"
#include "tools/minihost/render/transport_plan.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

class Renderer {
  public:
    // `plan` is the transport worked out for `renderSettings` and the schedule; both must
    // outlive the renderer.
    Renderer(const RenderSettings& renderSettings, LoadedPlugin& plugin,
             const PinDescription& divideInput, const TransportPlan& transportPlan,
             RenderOutputs& renderOutputs);

    // Readies the outputs, reserved before the plug-in was loaded, for the plan's length.
    bool openFiles(std::string& error, std::ostream& notes);
    // Renders the plan's length, showing progress.
    bool run(Progress& progress, std::string& error);
    // What the render measured, once it has run.
    RenderSummary summary() const { return summaryBuilder.finish(log); }
    // True when an output lands on standard output, which then holds nothing else.
    bool writesStandardOutput() const { return outputs.writesStandardOutput(); }

  private:
    void prepareInstance();
    void scheduleChanges();
    void beginStretch(std::uint64_t sample, const hostkit::Timeline& timeline);
    void hear(const hostkit::BlockCall& call);
    void notePlotEnd(std::uint64_t to);

    const RenderSettings& settings;
    HostInstance& instance;
    const PinDescription& divider;
    const TransportPlan& plan;
    hostkit::TransportDriver driver;
    RenderLog log;
    std::vector<std::int32_t> audioOutputs;
    std::vector<std::vector<float>> buffers;
    RenderOutputs& outputs;
    SummaryBuilder summaryBuilder;
    std::optional<std::uint64_t> plotEnd; // known once the render has reached it
};

} // namespace tactorium::minihost
