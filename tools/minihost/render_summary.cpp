/*
 * Reduces a render's log to a few figures and prints them as aligned text or as JSON. summarize
 * first cuts the run into stretches, each with the pulse count the host's grid asks for, then
 * walks the logged level changes once to gather edge counts, level ranges, grid deviations and,
 * through PulseMeasure, what each stretch really delivered. The walk needs the changes in sample
 * order, because an edge is judged against the previous level and the stretch cursor only moves
 * forward. Both printers work from the finished summary alone and mark a missing measurement
 * instead of printing a zero for it.
 */
#include "tools/minihost/render_summary.h"

#include "tools/minihost/number_text.h"
#include "tools/minihost/pin_names.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>

namespace minihost {

namespace {

// A pin the module lacks becomes -1, so the comparisons in summarize match no non-negative pin
// index and the figures for it keep their defaults.
std::int32_t pinNamed(const ModuleDescription& module, const char* name) {
    const PinDescription* pin = module.findPin(name);
    return pin != nullptr ? pin->index : -1;
}

// The first level sets all four values, so the zero defaults never leak into the extremes. Levels
// 120, 90 and 100 give first 120, last 100, lowest 90 and highest 120.
void widen(LevelRange& range, float level) {
    if (!range.seen) {
        range = {true, level, level, level, level};
        return;
    }
    range.last = level;
    // fmin and fmax return the other operand when one is NaN, so a NaN level can appear in last
    // without wiping out the extremes.
    range.lowest = std::fmin(range.lowest, level);
    range.highest = std::fmax(range.highest, level);
}

// Distance in samples from the nearest pulse of the host's grid; positive when late.
double gridDeviation(const hostkit::Timeline& timeline, std::uint64_t sample, std::int32_t divide) {
    // With 6000 samples to a pulse, a position of 8.001 pulses is 0.001 * 6000 = 6 samples late
    // and 7.999 is 6 early. An edge more than half a pulse late counts as early for the next grid
    // point. The divide must not be 0, which the caller checks.
    const double pulses = timeline.beatAt(sample) * divide;
    const double pulsesPerSample = timeline.beatsPerSample() * divide;
    return (pulses - std::round(pulses)) / pulsesPerSample;
}

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Control characters become spaces, as JSON strings may not hold them raw. The cast to
            // unsigned keeps bytes from 0x80 up, such as UTF-8 sequences, from comparing as
            // negative and being blanked too.
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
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
    // A level that never moved is given as one number; otherwise the final level leads and the
    // extremes follow.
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
    // unique removes only neighbouring duplicates, so the sort has to come first. Transport starts
    // 0 and 48000 with divide changes at 0 and 24000 become 0, 24000, 48000.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<StretchSummary> stretches;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Ends are exclusive: each stretch stops where the next start lies, and the last one at
        // the end of the render.
        const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : log.samples;
        const TransportStretch* transport = log.stretchAt(starts[i]);
        // A start before any transport stretch has no timeline to measure against, and a last
        // start at or past the end of the render covers no samples.
        if (transport == nullptr || end <= starts[i]) {
            continue;
        }
        StretchSummary stretch;
        stretch.start = starts[i];
        stretch.end = end;
        stretch.running = transport->timeline.running();
        stretch.tempo = transport->timeline.tempo();
        stretch.divide = log.divideAt(starts[i]);
        if (stretch.running && stretch.divide > 0) {
            // Grid points k with beat(start) * divide <= k < beat(end) * divide.
            const double first =
                std::ceil(transport->timeline.beatAt(stretch.start) * stretch.divide);
            // Beats 1.1 to 2.0 at divide 4 span 4.4 to 8, so first is 5 and last is 8: points 5, 6
            // and 7 count, and 8 falls to what follows. The end is read from this stretch's own
            // timeline, so a jump taking effect there does not alter the count.
            const double last = std::ceil(transport->timeline.beatAt(stretch.end) * stretch.divide);
            stretch.expectedPulses = static_cast<long>(last - first);
        }
        stretches.push_back(stretch);
    }
    return stretches;
}

// Follows "Pulse Out" through the stretches: edges counted, gaps and pulse widths measured
// within the stretch in which the pulse rose.
class PulseMeasure {
  public:
    // Results are written straight into the caller's vector, which must outlive this object and
    // keep its size and order, since the cursor and riseStretch_ are indexes into it.
    explicit PulseMeasure(std::vector<StretchSummary>& stretches) : stretches_(stretches) {}

    void change(std::uint64_t sample, float level) {
        // Both edges are judged before level_ is overwritten. Any non-zero level is high, so a
        // step between two non-zero levels is no edge.
        const bool rising = level_ == 0.0f && level != 0.0f;
        const bool falling = level_ != 0.0f && level == 0.0f;
        level_ = level;
        // The width belongs to the stretch where the pulse rose: a rise at 990 and a fall at 1010
        // give 20 samples to the earlier stretch even if a new one begins at 1000. A pulse still
        // high when the log ends is not measured.
        if (falling && riseStretch_ != noStretch) {
            shortest(stretches_[riseStretch_].shortestPulse, sample - riseSample_);
        }
        if (!rising) {
            return;
        }
        // Because ends are exclusive, an edge exactly on a boundary belongs to the stretch that
        // begins there. The cursor stops at the last stretch.
        while (current_ + 1 < stretches_.size() && stretches_[current_].end <= sample) {
            ++current_;
        }
        if (current_ >= stretches_.size() || sample < stretches_[current_].start) {
            // An edge outside the stretches clears the marker, so its fall is not charged to an
            // older stretch and the next rise measures no gap from it.
            riseStretch_ = noStretch;
            return;
        }
        StretchSummary& stretch = stretches_[current_];
        ++stretch.countedPulses;
        // A gap counts only when the previous rise was in the same stretch, which keeps intervals
        // across a tempo or divide change out. Rises at 0, 6000 and 12500 leave a longest gap of
        // 6500.
        if (riseStretch_ == current_) {
            const std::uint64_t gap = sample - riseSample_;
            if (!stretch.longestGap || gap > *stretch.longestGap) {
                stretch.longestGap = gap;
            }
        }
        riseStretch_ = current_;
        riseSample_ = sample;
    }

  private:
    static void shortest(std::optional<std::uint64_t>& kept, std::uint64_t width) {
        if (!kept || width < *kept) {
            kept = width;
        }
    }

    std::vector<StretchSummary>& stretches_;
    std::size_t current_ = 0;
    float level_ = 0.0f;
    // The largest size_t value cannot be the index of a real stretch, so it can stand for none.
    static constexpr std::size_t noStretch = SIZE_MAX;
    std::size_t riseStretch_ = noStretch; // the stretch of the last rising edge
    std::uint64_t riseSample_ = 0;
};

template <typename T> void printOptionalJson(const std::optional<T>& value, std::ostream& out) {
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

RenderSummary summarize(const RenderLog& log) {
    RenderSummary summary;
    summary.module = log.module.name;
    summary.sampleRate = log.sampleRate;
    summary.blockSize = log.blockSize;
    summary.samples = log.samples;
    summary.timeRequests = log.timeRequests;
    const std::int32_t pulsePin = pinNamed(log.module, pulseOutName);
    const std::int32_t barPin = pinNamed(log.module, barStartName);
    const std::int32_t tempoPin = pinNamed(log.module, tempoOutName);
    const std::int32_t transportPin = pinNamed(log.module, transportRunName);

    // The stretches must be complete before PulseMeasure takes its reference, as it fills in their
    // counts during the walk below.
    summary.stretches = stretchesOf(log);
    PulseMeasure measure(summary.stretches);
    float pulseLevel = 0.0f;
    float barLevel = 0.0f;
    double deviationSum = 0.0;
    // Starting levels seed the two ranges, so a tempo or transport level that never changes is
    // still reported.
    for (const LevelChange& first : log.firstLevels) {
        if (first.pin == tempoPin) {
            widen(summary.tempoLevel, first.level);
        } else if (first.pin == transportPin) {
            widen(summary.transportLevel, first.level);
        }
    }
    for (const LevelChange& change : log.changes) {
        if (change.pin == pulsePin) {
            measure.change(change.sample, change.level);
            // The level is tracked here apart from PulseMeasure because the total takes in rising
            // edges outside the stretches too.
            const bool rising = pulseLevel == 0.0f && change.level != 0.0f;
            pulseLevel = change.level;
            if (!rising) {
                continue;
            }
            ++summary.pulses;
            const TransportStretch* stretch = log.stretchAt(change.sample);
            const std::int32_t divide = log.divideAt(change.sample);
            // These edges stay in the pulse total but are left out of the lock figures. Testing
            // the divide also keeps gridDeviation from dividing by zero.
            if (stretch == nullptr || !stretch->timeline.running() || divide <= 0 ||
                log.settlingAt(change.sample)) {
                continue;
            }
            // The absolute value stops early and late edges from cancelling: deviations of -2 and
            // 4 give a mean of 3 and a largest of 4.
            const double deviation =
                std::fabs(gridDeviation(stretch->timeline, change.sample, divide));
            ++summary.lock.edges;
            deviationSum += deviation;
            summary.lock.largest = std::fmax(summary.lock.largest, deviation);
        } else if (change.pin == barPin) {
            summary.barMarks += barLevel == 0.0f && change.level != 0.0f ? 1 : 0;
            barLevel = change.level;
        } else if (change.pin == tempoPin) {
            widen(summary.tempoLevel, change.level);
        } else if (change.pin == transportPin) {
            widen(summary.transportLevel, change.level);
        }
    }
    // With no edges the mean keeps its 0 instead of becoming the NaN of 0 / 0.
    if (summary.lock.edges > 0) {
        summary.lock.mean = deviationSum / static_cast<double>(summary.lock.edges);
    }
    return summary;
}

void printSummaryText(const RenderSummary& summary, std::ostream& out) {
    // The sample rate must not be zero here; 441000 samples at 44100 Hz make 10 s.
    const double seconds = static_cast<double>(summary.samples) / summary.sampleRate;
    out << "rendered    " << summary.module << ": " << summary.samples << " samples ("
        << formatFixed(seconds, 3) << " s) at " << formatDouble(summary.sampleRate)
        << " Hz in blocks of " << summary.blockSize << '\n';
    out << "pulses      " << summary.pulses << '\n';
    out << "bar marks   " << summary.barMarks << '\n';
    out << "tempo level " << rangeText(summary.tempoLevel) << '\n';
    out << "transport   " << rangeText(summary.transportLevel) << '\n';
    out << "time asked  " << summary.timeRequests << " times\n";
    // Tested by edge count, since the zero deviations of an empty measurement would read as a
    // perfect lock.
    if (summary.lock.edges == 0) {
        out << "lock        no rising edge while the transport ran (after the first beat)\n";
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
        // setw holds for one item only and is repeated for each column, while left stays in force
        // until right restores the usual alignment for whatever the caller prints next. The
        // explicit spaces keep columns apart when a value outgrows its width.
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
    // Both deviations are 0 when no edge was measured, so a reader has to look at edges before
    // trusting them.
    out << "  \"lock\": {\"edges\": " << summary.lock.edges
        << ", \"largestDeviation\": " << formatDouble(summary.lock.largest)
        << ", \"meanDeviation\": " << formatDouble(summary.lock.mean) << "},\n";
    out << "  \"stretches\": [";
    for (std::size_t i = 0; i < summary.stretches.size(); ++i) {
        const StretchSummary& stretch = summary.stretches[i];
        // The separator goes before each element except the first, because JSON allows no trailing
        // comma.
        out << (i == 0 ? "\n" : ",\n") << "    {\"start\": " << stretch.start
            << ", \"end\": " << stretch.end
            << ", \"running\": " << (stretch.running ? "true" : "false")
            << ", \"tempo\": " << formatDouble(stretch.tempo) << ", \"divide\": " << stretch.divide
            << ", \"expectedPulses\": ";
        // null sets a stopped stretch, which has no moving grid, apart from a running one too
        // short to hold a grid point, which gives 0.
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
    // An empty list closes on the line that opened it.
    out << (summary.stretches.empty() ? "]\n" : "\n  ]\n");
    out << "}\n";
}

} // namespace minihost
