#include "tools/minihost/render_summary.h"

#include "tools/minihost/number_text.h"
#include "tools/minihost/pin_names.h"

#include <cmath>
#include <ostream>

namespace minihost {

namespace {

std::int32_t pinNamed(const ModuleDescription& module, const char* name) {
    const PinDescription* pin = module.findPin(name);
    return pin != nullptr ? pin->index : -1;
}

void widen(LevelRange& range, float level) {
    if (!range.seen) {
        range = {true, level, level, level, level};
        return;
    }
    range.last = level;
    range.lowest = std::fmin(range.lowest, level);
    range.highest = std::fmax(range.highest, level);
}

// Distance in samples from the nearest pulse of the host's grid; positive when late.
double gridDeviation(const Timeline& timeline, std::uint64_t sample, std::int32_t divide) {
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
    if (range.lowest == range.highest) {
        return formatFloat(range.last);
    }
    return formatFloat(range.last) + " at the end (from " + formatFloat(range.lowest) + " to " +
           formatFloat(range.highest) + ")";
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

    float pulseLevel = 0.0f;
    float barLevel = 0.0f;
    double deviationSum = 0.0;
    for (const LevelChange& change : log.changes) {
        if (change.pin == pulsePin) {
            const bool rising = pulseLevel == 0.0f && change.level != 0.0f;
            pulseLevel = change.level;
            if (!rising) {
                continue;
            }
            ++summary.pulses;
            const TransportStretch* stretch = log.stretchAt(change.sample);
            const std::int32_t divide = log.divideAt(change.sample);
            if (stretch == nullptr || !stretch->timeline.running() || divide <= 0 ||
                log.settlingAt(change.sample)) {
                continue;
            }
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
    if (summary.lock.edges > 0) {
        summary.lock.mean = deviationSum / static_cast<double>(summary.lock.edges);
    }
    return summary;
}

void printSummaryText(const RenderSummary& summary, std::ostream& out) {
    const double seconds = static_cast<double>(summary.samples) / summary.sampleRate;
    out << "rendered    " << summary.module << ": " << summary.samples << " samples ("
        << formatFixed(seconds, 3) << " s) at " << formatDouble(summary.sampleRate)
        << " Hz in blocks of " << summary.blockSize << '\n';
    out << "pulses      " << summary.pulses << '\n';
    out << "bar marks   " << summary.barMarks << '\n';
    out << "tempo level " << rangeText(summary.tempoLevel) << '\n';
    out << "transport   " << rangeText(summary.transportLevel) << '\n';
    out << "time asked  " << summary.timeRequests << " times\n";
    if (summary.lock.edges == 0) {
        out << "lock        no rising edge while the transport ran (after the first beat)\n";
        return;
    }
    out << "lock        largest " << formatFixed(summary.lock.largest, 3) << " samples, mean "
        << formatFixed(summary.lock.mean, 3) << " samples from the host's pulse grid, over "
        << summary.lock.edges << " rising edges\n";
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
    out << "  \"lock\": {\"edges\": " << summary.lock.edges
        << ", \"largestDeviation\": " << formatDouble(summary.lock.largest)
        << ", \"meanDeviation\": " << formatDouble(summary.lock.mean) << "}\n";
    out << "}\n";
}

} // namespace minihost
