// The render's transport loop: the host holds a 64-bit sample clock (the module sees its low 32
// bits) and a Timeline. Every host block is one buffer of the block size, delivered from
// position 0. A tempo change, stop, start or jump splits the block at its sample: the module
// is called for the samples before it and again, at the buffer offset of the change, for the
// rest, and each call's time information gives the position at index 0 of the buffer as the
// transport then stands. A divide change does not split the block: it is queued as a pin
// event stamped with its sample, and the module's own event handling places it.
#pragma once

#include "host_kit/timeline.h"
#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/render/render_log.h"
#include "tools/minihost/render/render_outputs.h"
#include "tools/minihost/render/render_settings.h"
#include "tools/minihost/render/render_summary.h"
#include "tools/minihost/render/schedule.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace minihost {

class Renderer {
  public:
    Renderer(const RenderSettings& settings, LoadedPlugin& plugin, const PinDescription& divider,
             Schedule schedule, std::ostream& standardOutput)
        : settings_(settings), instance_(*plugin.instance), divider_(divider),
          schedule_(std::move(schedule)), timeline_(settings.timeline()),
          outputs_(settings, standardOutput), summary_(plugin.module) {
        log_.module = plugin.module;
        log_.sampleRate = timeline_.getSampleRate();
        log_.blockSize = settings.block;
        audioOutputs_ = log_.module.audioOutputs();
    }

    // Opens every output for `frames` samples (as the transport plan has the render), before
    // the render, so that none is found unwritable at its end.
    bool openFiles(std::uint64_t frames, std::string& error, std::ostream& notes);
    // Renders `planned` samples (as the transport plan has it), showing progress.
    bool run(std::uint64_t planned, Progress& progress, std::string& error);
    // What the render measured, once it has run.
    RenderSummary summary() const { return summary_.finish(log_); }
    // True when an output lands on standard output, which then holds nothing else.
    bool writesStandardOutput() const { return outputs_.writesStandardOutput(); }

  private:
    void prepareInstance();
    std::uint64_t endSample() const;
    void apply(const ScheduledChange& change, std::uint64_t sample);
    void beginStretch(std::uint64_t sample);
    std::uint64_t applyDueChanges(std::uint64_t from, std::uint64_t blockEnd);
    void notePlotEnd(std::uint64_t to);
    void call(std::uint64_t blockStart, std::uint64_t from, std::uint64_t to);

    const RenderSettings& settings_;
    HostInstance& instance_;
    const PinDescription& divider_;
    Schedule schedule_;
    tactorium::hostkit::Timeline timeline_;
    RenderLog log_;
    std::vector<std::int32_t> audioOutputs_;
    std::vector<std::vector<float>> buffers_;
    RenderOutputs outputs_;
    SummaryBuilder summary_;
    std::optional<std::uint64_t> plotEnd_; // known once the render has reached it
};

} // namespace minihost
