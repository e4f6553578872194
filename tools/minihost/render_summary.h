// What a render's summary says: pulses, bar marks, tempo level, transport, and how closely
// the pulses lie on the host's pulse grid.
#pragma once

#include "tools/minihost/render_log.h"

#include <iosfwd>
#include <string>

namespace minihost {

struct LevelRange {
    bool seen = false;
    float first = 0.0f;
    float last = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
};

// The lock quality: for each rising edge of "Pulse Out" while the transport runs and outside
// the settling windows, the distance in samples from the nearest point of the host's grid
// of pulses (beat position times divide a whole number).
struct LockQuality {
    long edges = 0;
    double largest = 0.0;
    double mean = 0.0;
};

struct RenderSummary {
    std::string module;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::uint64_t samples = 0;
    long pulses = 0;   // rising edges of "Pulse Out"
    long barMarks = 0; // rising edges of "Bar Start"
    LevelRange tempoLevel;
    LevelRange transportLevel;
    long timeRequests = 0;
    LockQuality lock;
};

RenderSummary summarize(const RenderLog& log);
void printSummaryText(const RenderSummary& summary, std::ostream& out);
void printSummaryJson(const RenderSummary& summary, std::ostream& out);

} // namespace minihost
