/*
 * Measures what the module's outputs did during a render and reports it as text or JSON. The
 * builder hears each level change as it happens and keeps running counts, filing those for pulses
 * under the start of the stretch in which the pulse rose. At the end finish() splits the log into
 * stretches, works out how many pulses the host's grid called for in each, and joins the two by
 * that start sample. Both the log and the changes must therefore come in sample order, and the two
 * ways of finding a stretch's start must agree.
 */
#include "tools/minihost/render/render_summary.h"

#include "tools/minihost/host/pin_names.h"
#include "tools/minihost/text/json_text.h"
#include "tools/minihost/text/number_text.h"
#include "tools/minihost/text/shown_text.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace tactorium::minihost {

namespace {

std::int32_t pinNamed(const ModuleDescription& module, const char* name) {
    const PinDescription* pin = module.findPin(name);
    // With pins counted from 0, -1 matches none, so an output the module lacks just leaves its
    // measurements untouched.
    return pin != nullptr ? pin->index : -1;
}

void widen(LevelRange& range, float level) {
    if (!range.seen) {
        // The first level heard sets all four values, so no made-up starting value can widen the
        // range.
        range = {true, level, level, level, level};
        return;
    }
    range.last = level;
    // fmin and fmax pass over a NaN, so one changes `last` but neither bound.
    range.lowest = std::fmin(range.lowest, level);
    range.highest = std::fmax(range.highest, level);
}

// Distance in samples from the nearest pulse of the host's grid; positive when late.
double gridDeviation(const hostkit::Timeline& timeline, std::uint64_t sample, std::int32_t divide) {
    // At 120 bpm, 44100 Hz and divide 4, with beat 0 at sample 0, pulses lie 5512.5 samples apart.
    // An edge at sample 5513 is then 0.5 late, and one at 5510 gives -2.5. The divide must not be
    // 0, which would make this 0 / 0; pulseChange() returns before calling in that case.
    const double pulses = timeline.beatAt(sample) * divide;
    const double pulsesPerSample = timeline.beatsPerSample() * divide;
    return (pulses - std::round(pulses)) / pulsesPerSample;
}

void printRangeJson(const LevelRange& range, std::ostream& out) {
    if (!range.seen) {
        out << "null";
        return;
    }
    out << "{\"first\": " << formatFloat(range.first) << ", \"last\": " << formatFloat(range.last)
        << ", \"lowest\": " << formatFloat(range.lowest)
        << ", \"highest\": " << formatFloat(range.highest) << "}";
}

std::string rangeText(const LevelRange& range) {
    if (!range.seen) {
        return "never set";
    }
    // A level that never moved needs no range, only its value.
    if (range.lowest == range.highest) {
        return formatFloat(range.last);
    }
    return formatFloat(range.last) + " at the end (from " + formatFloat(range.lowest) + " to " +
           formatFloat(range.highest) + ")";
}

// The stretches between changes: a new one at every transport stretch and every divide
// change.
std::vector<StretchSummary> stretchesOf(const RenderLog& log) {
    std::vector<std::uint64_t> starts;
    for (const TransportStretch& stretch : log.stretches) {
        starts.push_back(stretch.start);
    }
    for (const DivideChange& change : log.divides) {
        starts.push_back(change.sample);
    }
    // A transport change and a divide change often share a sample, sample 0 above all, and must
    // open one stretch between them. Transport starts 0 and 1000 with divide changes at 0 and 500,
    // in 2000 samples, give [0, 500), [500, 1000) and [1000, 2000).
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<StretchSummary> stretches;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : log.samples;
        const TransportStretch* transport = log.stretchAt(starts[i]);
        // A change at or past the render's last sample would make an empty stretch, and a start
        // that no transport stretch holds has no tempo to report.
        if (transport == nullptr || end <= starts[i]) {
            continue;
        }
        StretchSummary stretch;
        stretch.start = starts[i];
        stretch.end = end;
        stretch.running = transport->timeline.getRunning();
        stretch.tempo = transport->timeline.getTempo();
        stretch.divide = log.divideAt(starts[i]);
        if (stretch.running && stretch.divide > 0) {
            // The grid points whose rising edge falls in the stretch: an edge lies on the first
            // sample at or after its point, so the points after the sample before the start,
            // up to the sample before the end.
            const hostkit::Timeline& timeline = transport->timeline;
            // At 120 bpm, 44100 Hz and divide 4, take [0, 22050) from beat 0. One sample before
            // the start lies just below grid point 0 and floors to -1; one sample before the end
            // lies just below point 4 and floors to 3. That makes 4 pulses, points 0 to 3, and
            // leaves point 4 to the next stretch, so no point is counted twice across a boundary.
            const double first = std::floor(
                (timeline.beatAt(stretch.start) - timeline.beatsPerSample()) * stretch.divide);
            const double last = std::floor(
                (timeline.beatAt(stretch.end) - timeline.beatsPerSample()) * stretch.divide);
            stretch.expectedPulses = static_cast<long>(last - first);
        }
        stretches.push_back(stretch);
    }
    return stretches;
}

template <typename T> void printOptionalJson(const std::optional<T>& value, std::ostream& out) {
    // A missing value prints as null, which keeps "not measured" apart from a measured 0.
    if (value) {
        out << *value;
    } else {
        out << "null";
    }
}

std::string samplesText(const std::optional<std::uint64_t>& samples) {
    return samples ? std::to_string(*samples) : "-";
}

} // namespace

// The pins are looked up by name once, so that each change heard costs only integer comparisons.
SummaryBuilder::SummaryBuilder(const ModuleDescription& module)
    : pulsePin(pinNamed(module, pulseOutName)), barPin(pinNamed(module, barStartName)),
      tempoPin(pinNamed(module, tempoOutName)), transportPin(pinNamed(module, transportRunName)) {}

void SummaryBuilder::firstLevel(std::int32_t pin, float level) {
    // Only the two level ranges take in a first level. One on the pulse or bar output is passed
    // over, so it counts as no edge and leaves the level that change() compares with as it was.
    if (pin == tempoPin) {
        widen(tempoLevel, level);
    } else if (pin == transportPin) {
        widen(transportLevel, level);
    }
}

void SummaryBuilder::change(const RenderLog& log, std::uint64_t sample, std::int32_t pin,
                            float level) {
    if (pin == pulsePin) {
        pulseChange(log, sample, level);
    } else if (pin == barPin) {
        // Only a step from 0 to another level marks a bar: 0, 1, 0.5, 0, 1 makes two marks, as the
        // move from 1 to 0.5 is no new rise.
        barMarks += barLevel == 0.0f && level != 0.0f ? 1 : 0;
        barLevel = level;
    } else if (pin == tempoPin) {
        widen(tempoLevel, level);
    } else if (pin == transportPin) {
        widen(transportLevel, level);
    }
}

// The stretch that holds `sample` starts at the latest transport stretch or divide change at
// or before it; the log holds every one of those by the time the sample is heard.
std::optional<std::uint64_t> SummaryBuilder::stretchStartAt(const RenderLog& log,
                                                            std::uint64_t sample) {
    const TransportStretch* transport = log.stretchAt(sample);
    if (transport == nullptr) {
        return std::nullopt;
    }
    // The result has to equal a start that stretchesOf() produces, since finish() looks the counts
    // up by it. The loop stops at the first later change, which is right only while the divides
    // are logged in sample order.
    std::uint64_t start = transport->start;
    for (const DivideChange& change : log.divides) {
        if (change.sample > sample) {
            break;
        }
        start = std::max(start, change.sample);
    }
    return start;
}

// "Pulse Out": edges counted, gaps and pulse widths measured within the stretch in which the
// pulse rose, and each rising edge's distance from the host's grid.
void SummaryBuilder::pulseChange(const RenderLog& log, std::uint64_t sample, float level) {
    const bool rising = pulseLevel == 0.0f && level != 0.0f;
    const bool falling = pulseLevel != 0.0f && level == 0.0f;
    pulseLevel = level;
    // The width goes to the stretch in which the pulse rose, even if it falls in a later one.
    // Without a known rise, or with one outside every stretch, there is nothing to measure from.
    if (falling && riseStretch) {
        PulseCounts& counts = pulseCounts[*riseStretch];
        const std::uint64_t width = sample - riseSample;
        if (!counts.shortestPulse || width < *counts.shortestPulse) {
            counts.shortestPulse = width;
        }
    }
    if (!rising) {
        return;
    }
    // Every rise counts towards the total, also one outside any stretch, so the total can exceed
    // the sum over the stretches.
    ++pulses;
    const std::optional<std::uint64_t> stretch = stretchStartAt(log, sample);
    if (stretch) {
        PulseCounts& counts = pulseCounts[*stretch];
        ++counts.counted;
        // A gap counts only between two rises in the same stretch, so a tempo or divide change
        // does not show up as a long gap. Rises at 100 and 600 give 500; if a stretch began at
        // 400, the rise at 600 would give none.
        if (riseStretch == stretch) {
            const std::uint64_t gap = sample - riseSample;
            if (!counts.longestGap || gap > *counts.longestGap) {
                counts.longestGap = gap;
            }
        }
    }
    // Stored only after the gap has been measured, because that still needs the previous rise.
    riseStretch = stretch;
    riseSample = sample;

    const TransportStretch* transport = log.stretchAt(sample);
    const std::int32_t divide = log.divideAt(sample);
    // A stopped transport or a divide of 0 or less offers no grid to measure against, so such an
    // edge is counted as a pulse but not in the lock figures.
    if (transport == nullptr || !transport->timeline.getRunning() || divide <= 0) {
        return;
    }
    // The sign is dropped so that early and late edges cannot cancel out: +0.5 and -0.5 average to
    // 0.5, not 0.
    const double deviation = std::fabs(gridDeviation(transport->timeline, sample, divide));
    ++lock.edges;
    deviationSum += deviation;
    lock.largest = std::fmax(lock.largest, deviation);
}

RenderSummary SummaryBuilder::finish(const RenderLog& log) const {
    RenderSummary summary;
    summary.module = log.module.name;
    summary.sampleRate = log.sampleRate;
    summary.blockSize = log.blockSize;
    summary.samples = log.samples;
    summary.timeRequests = log.timeRequests;
    summary.pulses = pulses;
    summary.barMarks = barMarks;
    summary.tempoLevel = tempoLevel;
    summary.transportLevel = transportLevel;
    summary.lock = lock;
    // The mean is worked out on the copy, from a sum kept apart, so the builder itself stays
    // unchanged. Without edges the division is skipped.
    if (lock.edges > 0) {
        summary.lock.mean = deviationSum / static_cast<double>(lock.edges);
    }
    summary.stretches = stretchesOf(log);
    for (StretchSummary& stretch : summary.stretches) {
        // A stretch in which no pulse rose has no entry and keeps its initial values, with find()
        // used so that looking does not add one.
        const auto counts = pulseCounts.find(stretch.start);
        if (counts != pulseCounts.end()) {
            stretch.countedPulses = counts->second.counted;
            stretch.longestGap = counts->second.longestGap;
            stretch.shortestPulse = counts->second.shortestPulse;
        }
    }
    return summary;
}

void printSummaryText(const RenderSummary& summary, std::ostream& out) {
    // For example, 705600 samples at 44100 Hz print as 16.000 s.
    const double seconds = static_cast<double>(summary.samples) / summary.sampleRate;
    out << "rendered    " << shownText(summary.module, describedTextLimit) << ": "
        << summary.samples << " samples (" << formatFixed(seconds, 3) << " s) at "
        << formatDouble(summary.sampleRate) << " Hz in blocks of " << summary.blockSize << '\n';
    out << "pulses      " << summary.pulses << '\n';
    out << "bar marks   " << summary.barMarks << '\n';
    out << "tempo level " << rangeText(summary.tempoLevel) << '\n';
    out << "transport   " << rangeText(summary.transportLevel) << '\n';
    out << "time asked  " << summary.timeRequests << " times\n";
    // Without edges a largest and mean of zero would read as a perfect lock, so words take their
    // place.
    if (summary.lock.edges == 0) {
        out << "lock        no rising edge while the transport ran\n";
    } else {
        out << "lock        largest " << formatFixed(summary.lock.largest, 3) << " samples, mean "
            << formatFixed(summary.lock.mean, 3) << " samples from the host's pulse grid, over "
            << summary.lock.edges << " rising edges\n";
    }
    out << "stretches   between changes; pulses expected from the host's grid and counted, the\n"
           "            longest gap between rising edges and the shortest pulse, in samples\n";
    out << "            from       to         transport  tempo    divide  expected  counted  "
           "longest gap  shortest pulse\n";
    for (const StretchSummary& stretch : summary.stretches) {
        // setw holds for the next value only, so it is repeated, while `left` lasts until `right`
        // ends the row. The widths, plus one space each, match the heading above; a change to one
        // needs the other. A longer value is not cut but pushes the rest of its row to the right.
        out << "            " << std::left << std::setw(10) << stretch.start << ' ' << std::setw(10)
            << stretch.end << ' ' << std::setw(10) << (stretch.running ? "running" : "stopped")
            << ' ' << std::setw(8) << formatDouble(stretch.tempo) << ' ' << std::setw(7)
            << stretch.divide << ' ' << std::setw(9)
            << (stretch.running ? std::to_string(stretch.expectedPulses) : "-") << ' '
            << std::setw(8) << stretch.countedPulses << ' ' << std::setw(12)
            << samplesText(stretch.longestGap) << ' ' << samplesText(stretch.shortestPulse)
            << std::right << '\n';
    }
}

void printSummaryJson(const RenderSummary& summary, std::ostream& out) {
    out << "{\n";
    out << "  \"module\": " << jsonText(summary.module) << ",\n";
    out << "  \"sampleRate\": " << formatDouble(summary.sampleRate) << ",\n";
    out << "  \"blockSize\": " << summary.blockSize << ",\n";
    out << "  \"samples\": " << summary.samples << ",\n";
    out << "  \"pulses\": " << summary.pulses << ",\n";
    out << "  \"barMarks\": " << summary.barMarks << ",\n";
    out << "  \"tempoLevel\": ";
    printRangeJson(summary.tempoLevel, out);
    out << ",\n  \"transportLevel\": ";
    printRangeJson(summary.transportLevel, out);
    out << ",\n  \"timeRequests\": " << summary.timeRequests << ",\n";
    // The lock object is written even with no edges, so a reader should check `edges` before
    // relying on the deviations.
    out << "  \"lock\": {\"edges\": " << summary.lock.edges
        << ", \"largestDeviation\": " << formatDouble(summary.lock.largest)
        << ", \"meanDeviation\": " << formatDouble(summary.lock.mean) << "},\n";
    out << "  \"stretches\": [";
    for (std::size_t i = 0; i < summary.stretches.size(); ++i) {
        const StretchSummary& stretch = summary.stretches[i];
        // The separator goes before each entry, because JSON allows no comma after the last one.
        out << (i == 0 ? "\n" : ",\n") << "    {\"start\": " << stretch.start
            << ", \"end\": " << stretch.end
            << ", \"running\": " << (stretch.running ? "true" : "false")
            << ", \"tempo\": " << formatDouble(stretch.tempo) << ", \"divide\": " << stretch.divide
            << ", \"expectedPulses\": ";
        // A stopped transport gives null here where the text table shows a dash.
        if (stretch.running) {
            out << stretch.expectedPulses;
        } else {
            out << "null";
        }
        out << ", \"countedPulses\": " << stretch.countedPulses << ", \"longestGap\": ";
        printOptionalJson(stretch.longestGap, out);
        out << ", \"shortestPulse\": ";
        printOptionalJson(stretch.shortestPulse, out);
        out << "}";
    }
    // An empty list closes on the same line as its opening bracket.
    out << (summary.stretches.empty() ? "]\n" : "\n  ]\n");
    out << "}\n";
}

} // namespace tactorium::minihost
