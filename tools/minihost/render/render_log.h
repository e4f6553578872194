// What a render leaves behind for its summary and its picture: the transport's stretches, the
// divides and the changes applied. It grows with the
// schedule only; the level changes the module announces are measured as they are heard.
#pragma once

#include "host_kit/timeline.h"
#include "tools/minihost/host/module_description.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tactorium::minihost {

// A stretch of samples [start, end) with one transport state.
struct TransportStretch {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    hostkit::Timeline timeline;
};

struct DivideChange {
    std::uint64_t sample = 0;
    std::int32_t divide = 0;
};

// A scheduled change as it was applied: its sample, and a few words on it.
struct AppliedChange {
    std::uint64_t sample = 0;
    std::string words;
};

struct RenderLog {
    ModuleDescription module;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::uint64_t samples = 0;
    std::vector<TransportStretch> stretches;
    std::vector<DivideChange> divides;
    std::vector<AppliedChange> applied;
    long timeRequests = 0;

    // The stretch that holds sample s, if any.
    const TransportStretch* stretchAt(std::uint64_t sample) const;
    std::int32_t divideAt(std::uint64_t sample) const;
};

} // namespace tactorium::minihost
