#include "tools/minihost/render/renderer.h"

#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <utility>

namespace tactorium::minihost {

namespace {

hostkit::TransportChange::Kind driverKind(ScheduledChange::Kind kind) {
    using Kind = hostkit::TransportChange::Kind;
    switch (kind) {
    case ScheduledChange::Kind::Tempo:
        return Kind::Tempo;
    case ScheduledChange::Kind::Stop:
        return Kind::Stop;
    case ScheduledChange::Kind::Start:
        return Kind::Start;
    case ScheduledChange::Kind::Jump:
        return Kind::Jump;
    case ScheduledChange::Kind::Divide:
        break;
    }
    return Kind::PinValue;
}

} // namespace

Renderer::Renderer(const RenderSettings& renderSettings, LoadedPlugin& plugin,
                   const PinDescription& divideInput, const TransportPlan& transportPlan,
                   RenderOutputs& renderOutputs)
    : settings(renderSettings), instance(*plugin.instance), divider(divideInput),
      plan(transportPlan), driver(instance.getModule(), renderSettings.timeline()),
      audioOutputs(plugin.module.audioOutputs()), outputs(renderOutputs),
      summaryBuilder(plugin.module) {
    log.module = plugin.module;
    log.sampleRate = driver.getTimeline().getSampleRate();
    log.blockSize = settings.block;
    instance.drivenBy(driver);
}

bool Renderer::openFiles(std::string& error, std::ostream& notes) {
    return outputs.open(audioOutputs.size(), plan.samples, notes, error);
}

// The order in which a host brings up an instance: rate and block size, open, the buffers,
// then the input's value as a pin event at the first sample.
void Renderer::prepareInstance() {
    instance.pinCount = static_cast<std::int32_t>(log.module.pins.size());
    hostkit::ModuleInstance& module = instance.getModule();
    module.bringUp(static_cast<float>(settings.rate), settings.block);
    buffers.assign(audioOutputs.size(),
                   std::vector<float>(static_cast<std::size_t>(settings.block)));
    for (std::size_t i = 0; i < audioOutputs.size() && i < module.getOutputCount(); ++i) {
        module.connectOutput(i, buffers[i].data());
    }
    module.queuePinValue(instance.sampleClock(), divider.index, settings.divide);
}

// The plan's changes that apply, handed to the driver; the log has them from the start: each
// with its sample, the divides, and the transport's stretches as the plan found them, which
// is how the driver's timeline will stand in them.
void Renderer::scheduleChanges() {
    log.divides.push_back({0, settings.divide});
    log.stretches.push_back({0, 0, driver.getTimeline()});
    std::vector<hostkit::TransportChange> changes;
    for (const PlannedChange& planned : plan.changes) {
        if (!planned.sample) {
            continue;
        }
        const ScheduledChange& change = planned.change;
        const std::uint64_t sample = *planned.sample;
        log.applied.push_back({sample, changeWords(change)});
        if (change.kind == ScheduledChange::Kind::Divide) {
            const auto divide = static_cast<std::int32_t>(change.value);
            changes.push_back(
                {sample, hostkit::TransportChange::Kind::PinValue, 0.0, divider.index, divide});
            log.divides.push_back({sample, divide});
            continue;
        }
        changes.push_back({sample, driverKind(change.kind), change.value});
        beginStretch(sample, planned.timeline);
    }
    log.stretches.back().end = plan.samples;
    driver.schedule(std::move(changes));
}

// One stretch per transport state rather than per call, so that a long render in small
// blocks keeps a small log. Changes at one sample leave one stretch.
void Renderer::beginStretch(std::uint64_t sample, const hostkit::Timeline& timeline) {
    TransportStretch& last = log.stretches.back();
    if (last.start == sample) {
        last.timeline = timeline;
        return;
    }
    last.end = sample;
    log.stretches.push_back({sample, sample, timeline});
}

// What the instance told in one call: its time requests, and each change of an audio output
// with the level that its buffer holds there.
void Renderer::hear(const hostkit::BlockCall& call) {
    notePlotEnd(call.to);
    if (call.from == 0) {
        for (std::size_t i = 0; i < audioOutputs.size(); ++i) {
            summaryBuilder.firstLevel(audioOutputs[i], buffers[i][0]);
        }
    }
    const std::uint32_t callClock = driver.clockAt(call.from);
    for (const Heard& heard : instance.heard) {
        if (heard.kind == Heard::Kind::TimeRequest) {
            ++log.timeRequests;
            outputs.timeRequest(call.blockStart, heard.answer);
            continue;
        }
        if (heard.kind != Heard::Kind::Announcement || !heard.insideBlock) {
            continue;
        }
        const auto output = std::find(audioOutputs.begin(), audioOutputs.end(), heard.pin);
        if (output == audioOutputs.end()) {
            continue;
        }
        const std::uint32_t into = heard.time - callClock;
        const std::uint64_t sample = call.from + into;
        const float level = buffers[output - audioOutputs.begin()][call.offset + into];
        summaryBuilder.change(log, sample, heard.pin, level);
        outputs.level(sample, heard.pin, log.module.pins[heard.pin].name, level);
    }
}

void Renderer::notePlotEnd(std::uint64_t to) {
    const double plotBeats = settings.plotBars * beatsPerBar;
    const hostkit::Timeline& timeline = driver.getTimeline();
    if (!plotEnd && timeline.elapsedAt(to) >= plotBeats) {
        plotEnd = RenderLength{std::nullopt, plotBeats}.endSample(timeline);
    }
}

bool Renderer::run(Progress& progress, std::string& error) {
    prepareInstance();
    scheduleChanges();
    const auto blockLength = static_cast<std::uint32_t>(settings.block);
    const double rate = log.sampleRate;
    for (std::uint64_t blockStart = 0; blockStart < plan.samples; blockStart += blockLength) {
        const std::uint64_t blockEnd = std::min(blockStart + blockLength, plan.samples);
        while (driver.getHostSample() < blockEnd) {
            const hostkit::BlockCall call = driver.step(blockEnd, blockLength);
            instance.keepHeard();
            hear(call);
        }
        outputs.keepBlock(buffers, blockEnd - blockStart, !plotEnd || blockStart < *plotEnd);
        // An output lost on the way (a reader gone, a full disk) ends the run now, not at
        // its end.
        if (const OutputFile* failed = outputs.failedOutput()) {
            error = failed->failureText();
            return false;
        }
        noteChildAlive();
        progress.update(static_cast<double>(blockEnd), static_cast<double>(plan.samples),
                        formatFixed(static_cast<double>(blockEnd) / rate, 1) + " s of " +
                            formatFixed(static_cast<double>(plan.samples) / rate, 1) + " s");
    }
    log.samples = plan.samples;
    return outputs.finish(log, plotEnd, error);
}

} // namespace tactorium::minihost
