#include "tools/minihost/render/renderer.h"

#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/text/number_text.h"

#include <algorithm>

namespace minihost {

bool Renderer::openFiles(std::uint64_t frames, std::string& error, std::ostream& notes) {
    return outputs_.open(audioOutputs_.size(), frames, notes, error);
}

// The order in which a host brings up an instance: rate and block size, open, the buffers,
// then the input's value as a pin event at the first sample.
void Renderer::prepareInstance() {
    instance_.pinCount = static_cast<std::int32_t>(log_.module.pins.size());
    tactorium::hostkit::ModuleInstance& module = instance_.module();
    module.bringUp(static_cast<float>(settings_.rate), settings_.block);
    buffers_.assign(audioOutputs_.size(),
                    std::vector<float>(static_cast<std::size_t>(settings_.block)));
    for (std::size_t i = 0; i < audioOutputs_.size() && i < module.getOutputCount(); ++i) {
        module.connectOutput(i, buffers_[i].data());
    }
    module.queuePinValue(instance_.sampleClock, divider_.index, settings_.divide);
    log_.divides.push_back({0, settings_.divide});
    beginStretch(0);
}

std::uint64_t Renderer::endSample() const {
    return settings_.length().endSample(timeline_);
}

void Renderer::apply(const ScheduledChange& change, std::uint64_t sample) {
    log_.applied.push_back({sample, changeWords(change)});
    switch (change.kind) {
    case ScheduledChange::Kind::Tempo:
        timeline_.setTempo(sample, change.value);
        break;
    case ScheduledChange::Kind::Stop:
        timeline_.stop(sample);
        break;
    case ScheduledChange::Kind::Start:
        timeline_.start(sample);
        break;
    case ScheduledChange::Kind::Jump:
        timeline_.jump(sample, change.value);
        break;
    case ScheduledChange::Kind::Divide: {
        const auto divide = static_cast<std::int32_t>(change.value);
        instance_.module().queuePinValue(static_cast<std::uint32_t>(sample), divider_.index,
                                         divide);
        log_.divides.push_back({sample, divide});
        break;
    }
    }
    if (change.kind != ScheduledChange::Kind::Divide) {
        beginStretch(sample);
    }
}

// One stretch per transport state rather than per call, so that a long render in small
// blocks keeps a small log. Changes at one sample leave one stretch.
void Renderer::beginStretch(std::uint64_t sample) {
    if (!log_.stretches.empty() && log_.stretches.back().start == sample) {
        log_.stretches.back().timeline = timeline_;
    } else {
        log_.stretches.push_back({sample, sample, timeline_});
    }
}

void Renderer::call(std::uint64_t blockStart, std::uint64_t from, std::uint64_t to) {
    const auto offset = static_cast<std::int32_t>(from - blockStart);
    const auto count = static_cast<std::uint32_t>(to - from);
    instance_.timeAnswer = timeline_.timeInfo(blockStart);
    instance_.heard.clear();
    const std::uint32_t callClock = instance_.sampleClock;
    instance_.process(offset, count);
    log_.stretches.back().end = to;
    if (from == 0) {
        for (std::size_t i = 0; i < audioOutputs_.size(); ++i) {
            summary_.firstLevel(audioOutputs_[i], buffers_[i][0]);
        }
    }
    for (const Heard& heard : instance_.heard) {
        if (heard.kind == Heard::Kind::TimeRequest) {
            ++log_.timeRequests;
            outputs_.timeRequest(blockStart, heard.answer);
            continue;
        }
        if (heard.kind != Heard::Kind::Announcement || !heard.insideBlock) {
            continue;
        }
        const auto output = std::find(audioOutputs_.begin(), audioOutputs_.end(), heard.pin);
        if (output == audioOutputs_.end()) {
            continue;
        }
        const std::uint32_t into = heard.time - callClock;
        const std::uint64_t sample = from + into;
        const float level = buffers_[output - audioOutputs_.begin()][offset + into];
        summary_.change(log_, sample, heard.pin, level);
        outputs_.level(sample, heard.pin, log_.module.pins[heard.pin].name, level);
    }
}

// Applies every change due by `from`, and answers where the call from there ends: at the
// block's end, the render's end, or the sample of the next transport change.
std::uint64_t Renderer::applyDueChanges(std::uint64_t from, std::uint64_t blockEnd) {
    std::uint64_t to = std::min(blockEnd, endSample());
    while (!schedule_.empty()) {
        const ScheduledChange& change = schedule_.next();
        const std::uint64_t at = timeline_.sampleReachingBeat(change.beat);
        const bool transport = change.kind != ScheduledChange::Kind::Divide;
        if (at >= to || (transport && at > from)) {
            return transport ? std::min(at, to) : to;
        }
        apply(change, std::max(at, from));
        schedule_.pop();
        // A tempo change moves the render's end.
        to = std::min(blockEnd, endSample());
    }
    return to;
}

void Renderer::notePlotEnd(std::uint64_t to) {
    const double plotBeats = settings_.plotBars * beatsPerBar;
    if (!plotEnd_ && timeline_.elapsedAt(to) >= plotBeats) {
        plotEnd_ = timeline_.sampleReachingElapsed(plotBeats);
    }
}

bool Renderer::run(std::uint64_t planned, Progress& progress, std::string& error) {
    prepareInstance();
    std::uint64_t sample = 0;
    while (sample < endSample()) {
        const std::uint64_t blockStart = sample;
        const std::uint64_t blockEnd = blockStart + static_cast<std::uint64_t>(settings_.block);
        std::uint64_t from = blockStart;
        while (from < blockEnd && from < endSample()) {
            const std::uint64_t to = applyDueChanges(from, blockEnd);
            if (to <= from) {
                break; // a tempo change has moved the end back to here
            }
            notePlotEnd(to);
            call(blockStart, from, to);
            from = to;
        }
        outputs_.keepBlock(buffers_, from - blockStart, !plotEnd_ || blockStart < *plotEnd_);
        // An output lost on the way (a reader gone, a full disk) ends the run now, not at
        // its end.
        if (const OutputFile* failed = outputs_.failedOutput()) {
            error = failed->failureText();
            return false;
        }
        sample = from;
        noteChildAlive();
        progress.update(
            static_cast<double>(sample), static_cast<double>(planned),
            formatFixed(static_cast<double>(sample) / timeline_.getSampleRate(), 1) + " s of " +
                formatFixed(static_cast<double>(planned) / timeline_.getSampleRate(), 1) + " s");
    }
    log_.samples = sample;
    return outputs_.finish(log_, plotEnd_, error);
}

} // namespace minihost
