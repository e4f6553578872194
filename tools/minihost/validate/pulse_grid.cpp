#include "tools/minihost/validate/pulse_grid.h"

#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cmath>

namespace tactorium::minihost {

namespace {

// An edge lies up to a sample after its point of the grid; a beat's fraction carries some
// rounding beyond that.
constexpr double sampleSlack = 1.01;
// The shortest pulse or gap may be this many samples below the grid's half pulse, and a
// stopped clock's this many samples off it.
constexpr double widthSlack = 2.0;

// Grid points k / divide with from <= k / divide < to.
long pointsBetween(double from, double to, std::int32_t divide) {
    return std::max(0L, static_cast<long>(std::ceil(to * divide) - std::ceil(from * divide)));
}

std::string pointsText(long fewest, long most) {
    return fewest == most ? std::to_string(fewest)
                          : std::to_string(fewest) + " to " + std::to_string(most);
}

std::string countProblem(const Segment& segment, std::size_t s,
                         const std::vector<PulseChange>& changes, double from, bool settled) {
    const double early = 0.5 / segment.divide;
    // After a settling time the first edges may come up to half a pulse early, as in the
    // beats' windows; at the segment's start every edge of it counts.
    const double firstEdge = settled ? from - early : segment.startBeat;
    const long counted = std::count_if(changes.begin(), changes.end(), [&](const PulseChange& c) {
        return c.rising && c.segment == s && c.beat >= firstEdge;
    });
    const double before = settled ? early : sampleSlack * segment.beatsPerSample;
    const long fewest = pointsBetween(from, segment.endBeat - early, segment.divide);
    const long most = pointsBetween(from - before, segment.endBeat, segment.divide);
    if (counted >= fewest && counted <= most) {
        return "";
    }
    return "from beat " + formatDouble(from) + " to " + formatDouble(segment.endBeat) + ": " +
           std::to_string(counted) + " pulses where the grid has " + pointsText(fewest, most);
}

// A pulse (high) or a gap (low) from changes[i] to changes[i + 1], both in segment s.
std::string widthProblem(const Segment& segment, const PulseChange& a, const PulseChange& b) {
    const double half = 0.5 / segment.divide;
    const double perSample = std::max(a.beatsPerSample, b.beatsPerSample);
    const double length = b.elapsed - a.elapsed;
    const bool tooShort = length < half - widthSlack * perSample;
    const bool tooLong = !segment.running && length > half + widthSlack * perSample;
    if (!tooShort && !tooLong) {
        return "";
    }
    // While stopped the host's beat stands still: the place is told in beats played.
    const std::string where =
        segment.running ? " at beat " + formatDouble(a.beat)
                        : " while stopped, " + formatFixed(a.elapsed, 3) + " beats into the run";
    return std::string(a.rising ? "a pulse" : "a gap") + " of " +
           formatFixed(length / b.beatsPerSample, 1) + " samples" + where +
           ", where the grid's half pulse is " + formatFixed(half / b.beatsPerSample, 1);
}

std::string beatsProblem(const Segment& segment, std::size_t s,
                         const std::vector<PulseChange>& changes, double from) {
    const double early = 0.5 / segment.divide;
    for (double beat = std::ceil(from); beat + 1.0 <= segment.endBeat; beat += 1.0) {
        const long count = std::count_if(changes.begin(), changes.end(), [&](const PulseChange& c) {
            return c.rising && c.segment == s && c.beat >= beat - early &&
                   c.beat < beat + 1.0 - early;
        });
        if (count != segment.divide) {
            return "beat " + formatDouble(beat) + " held " + std::to_string(count) +
                   " pulses, not " + std::to_string(segment.divide);
        }
    }
    return "";
}

} // namespace

std::string pulseGridProblem(const std::vector<Segment>& segments,
                             const std::vector<PulseChange>& changes, double settleBeats) {
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Segment& segment = segments[s];
        if (!segment.checked || segment.divide <= 0) {
            continue;
        }
        const bool settled = settleBeats > 0.0;
        const double from =
            settled ? std::ceil(segment.startBeat + settleBeats) : segment.startBeat;
        if (segment.running) {
            if (from >= segment.endBeat) {
                continue;
            }
            std::string problem = countProblem(segment, s, changes, from, settled);
            if (!problem.empty()) {
                return problem;
            }
        }
        for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
            const PulseChange& a = changes[i];
            const PulseChange& b = changes[i + 1];
            const bool inside = !segment.ramps && a.segment == s && b.segment == s &&
                                a.elapsed > segment.startElapsed &&
                                (!segment.running || a.beat >= from);
            if (inside) {
                std::string problem = widthProblem(segment, a, b);
                if (!problem.empty()) {
                    return problem;
                }
            }
        }
        if (segment.running) {
            std::string problem = beatsProblem(segment, s, changes, from);
            if (!problem.empty()) {
                return problem;
            }
        }
    }
    return "";
}

double longestSilence(const std::vector<PulseChange>& changes) {
    double longest = 0.0;
    const PulseChange* last = nullptr;
    for (const PulseChange& change : changes) {
        if (!change.rising) {
            continue;
        }
        if (last != nullptr) {
            longest = std::max(longest, change.beat - last->beat);
        }
        last = &change;
    }
    return longest;
}

} // namespace tactorium::minihost
