// A render's transport worked out before the render: where each scheduled change takes
// effect (at the first sample at which the beat count, as the changes before it leave it,
// reaches its beat, and never from the render's end on), whether it does anything, and how
// long the render is. The render plays the changes at these samples, so the WAV's size is
// known, and a change that will never apply or changes nothing is told before a long render
// rather than after it.
#pragma once

#include "host_kit/timeline.h"
#include "tools/minihost/render/schedule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

// The render's length: seconds, or beats elapsed (jumps do not count).
struct RenderLength {
    std::optional<double> seconds;
    double elapsedBeats = 0.0;

    // The first sample at or after the end: one that lies on the end beat is the end, whatever
    // the float sums of the timeline make of it.
    std::uint64_t endSample(const hostkit::Timeline& timeline) const;
};

struct PlannedChange {
    ScheduledChange change;
    std::optional<std::uint64_t> sample; // none: the render ends first
    bool late = false;                   // its beat had passed when it came due
    bool changesNothing = false;
    hostkit::Timeline timeline; // the transport as the change leaves it, once it applies
};

struct TransportPlan {
    std::uint64_t samples = 0;
    std::vector<PlannedChange> changes;

    // One line for each change that never applies, comes late or changes nothing.
    std::vector<std::string> warnings() const;
};

TransportPlan planTransport(hostkit::Timeline timeline, std::int32_t divide,
                            const Schedule& schedule, const RenderLength& length);

} // namespace tactorium::minihost
