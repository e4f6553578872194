// What a render's summary says: pulses, bar marks, tempo level, transport, and how closely
// the pulses lie on the host's pulse grid.
#pragma once

#include "tools/minihost/render/render_log.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

struct LevelRange {
    bool seen = false;
    float first = 0.0f;
    float last = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
};

// The lock quality: for each rising edge of "Pulse Out" while the transport runs, the distance
// in samples from the nearest point of the host's grid of pulses (beat position times divide a
// whole number).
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

// Builds the summary as the render goes: each level change is measured when it is heard and
// not kept, so that a render's memory does not grow with its length. What it needs of the
// transport and the divides is in the render's log, which grows only with the schedule.
class SummaryBuilder {
  public:
    explicit SummaryBuilder(const ModuleDescription& module);

    // An audio output's level at the first sample: a level held from the start is never
    // announced as a change.
    void firstLevel(std::int32_t pin, float level);
    // A change of an audio output heard at `sample`; `log` holds the transport stretches and
    // divides up to it.
    void change(const RenderLog& log, std::uint64_t sample, std::int32_t pin, float level);
    // The summary of the render that `log` describes, once it has ended.
    RenderSummary finish(const RenderLog& log) const;

  private:
    struct PulseCounts {
        long counted = 0;
        std::optional<std::uint64_t> longestGap;
        std::optional<std::uint64_t> shortestPulse;
    };
    static std::optional<std::uint64_t> stretchStartAt(const RenderLog& log, std::uint64_t sample);
    void pulseChange(const RenderLog& log, std::uint64_t sample, float level);

    std::int32_t pulsePin;
    std::int32_t barPin;
    std::int32_t tempoPin;
    std::int32_t transportPin;
    long pulses = 0;
    long barMarks = 0;
    float pulseLevel = 0.0f;
    float barLevel = 0.0f;
    LevelRange tempoLevel;
    LevelRange transportLevel;
    LockQuality lock;
    double deviationSum = 0.0;
    // By the first sample of the stretch between changes in which the pulses rose.
    std::map<std::uint64_t, PulseCounts> pulseCounts;
    std::optional<std::uint64_t> riseStretch; // of the last rising edge
    std::uint64_t riseSample = 0;
};

void printSummaryText(const RenderSummary& summary, std::ostream& out);
void printSummaryJson(const RenderSummary& summary, std::ostream& out);

} // namespace tactorium::minihost
