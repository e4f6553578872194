// What a render is to do, however it was asked for: the host's transport at the first sample,
// the divide, the length, and the outputs to write. The changes during it come as a Schedule.
#pragma once

#include "host_kit/timeline.h"
#include "tools/minihost/render/transport_plan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tactorium::minihost {

// Beats in a bar, for a length and a plot given in bars.
constexpr double beatsPerBar = 4.0;

struct RenderSettings {
    double rate = 44100.0;
    std::int32_t block = 512;
    double tempo = 120.0;
    std::int32_t divide = 4;
    double startBeat = 0.0;
    std::int32_t bars = 8;
    std::optional<double> seconds; // the length in seconds, instead of bars
    bool stopped = false;
    // The outputs, each a file name, `-` for standard output, or empty for none.
    std::string wav;
    std::string events;
    std::string plot;
    std::int32_t plotBars = 2;
    bool force = false; // replace read-only outputs

    // One bound on the length, whichever setting gives it: bars at a slow tempo last as long
    // as seconds do.
    RenderLength length() const { return {seconds, bars * beatsPerBar}; }
    // The host's transport at the first sample. The sample rate is the one the module is
    // given, a float.
    hostkit::Timeline timeline() const {
        return hostkit::Timeline(static_cast<double>(static_cast<float>(rate)), tempo, startBeat,
                                 !stopped);
    }
};

} // namespace tactorium::minihost
