// The files a render writes, events, WAV and plot: each opened before the render, so
// that none is found unwritable at its end, fed as the render goes, and all committed together
// once every one of them is complete, so that a failure replaces none.
#pragma once

#include "tools/minihost/output/output_file.h"
#include "tools/minihost/render/events_file.h"
#include "tools/minihost/render/plot_trace.h"
#include "tools/minihost/render/render_log.h"
#include "tools/minihost/render/render_settings.h"
#include "tools/minihost/render/wav_file.h"

#include "host/time_info.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

class RenderOutputs {
  public:
    // An output named `-` goes to `standardOutput`.
    RenderOutputs(const RenderSettings& settings, std::ostream& standardOutput);

    // Opens the files of the outputs asked for, before the plug-in is loaded.
    bool reserve(std::string& error);
    // Readies them for `channels` audio outputs, `frameCount` samples long. A large WAV is
    // announced on `notes`.
    bool open(std::size_t channels, std::uint64_t frameCount, std::ostream& notes,
              std::string& error);
    // True when an output lands on standard output, which then holds nothing else.
    bool writesStandardOutput() const;
    // An output a write has failed to, for the render to stop at: its end is lost. Null
    // while every write has gone through.
    const OutputFile* failedOutput() const;

    // What the render heard, in order.
    void timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer);
    void level(std::uint64_t sample, std::int32_t pin, const std::string& name, float level);
    // The first `count` samples of every channel's buffer, at the end of a host block; the
    // plot keeps them only while `plotted`.
    void keepBlock(const std::vector<std::vector<float>>& buffers, std::uint64_t count,
                   bool plotted);
    // Completes every output (the plot drawn up to `plotEnd`), then hands each over to be put
    // in place with the others once the run has succeeded.
    bool finish(const RenderLog& log, std::optional<std::uint64_t> plotEnd, std::string& error);

  private:
    const RenderSettings& settings;
    std::ostream& standardOutput;
    std::unique_ptr<EventsFile> events;
    std::unique_ptr<WavFile> wav;
    std::unique_ptr<OutputFile> plot;
    std::vector<float> frames;
    std::vector<PlotTrace> traces;
};

} // namespace tactorium::minihost
