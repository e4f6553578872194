// What a render's summary says: pulses, bar marks, tempo level, transport, and how closely
// the pulses lie on the host's pulse grid.
#pragma once

#include "tools/minihost/render_log.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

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

// One stretch between scheduled changes (of the transport or the divide): what the host's
// grid asks for against what the module gave.
struct StretchSummary {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool running = false;
    double tempo = 0.0;
    std::int32_t divide = 0;
    long expectedPulses = 0; // points of the host's pulse grid in the stretch; 0 when stopped
    long countedPulses = 0;  // rising edges of "Pulse Out" in the stretch
    std::optional<std::uint64_t> longestGap;    // samples between two rising edges in it
    std::optional<std::uint64_t> shortestPulse; // samples high, of the pulses rising in it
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
    std::vector<StretchSummary> stretches;
};

RenderSummary summarize(const RenderLog& log);
void printSummaryText(const RenderSummary& summary, std::ostream& out);
void printSummaryJson(const RenderSummary& summary, std::ostream& out);

} // namespace minihost
