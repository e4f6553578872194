#include "tools/minihost/render/render_outputs.h"

#include "tools/minihost/render/plot_file.h"
#include "tools/minihost/text/number_text.h"

#include <cmath>
#include <ostream>

namespace minihost {

namespace {

// A WAV at least this large is announced before the render starts.
constexpr std::uint64_t largeWav = 1000000000;

} // namespace

RenderOutputs::RenderOutputs(const RenderSettings& settings, std::ostream& standardOutput)
    : settings_(settings), standardOutput_(standardOutput) {}

bool RenderOutputs::open(std::size_t channelCount, std::uint64_t frames, std::ostream& notes,
                         std::string& error) {
    if (!settings_.events.empty()) {
        events_ = std::make_unique<EventsFile>(settings_.events, standardOutput_, settings_.force);
        if (!events_->open(error)) {
            return false;
        }
    }
    if (!settings_.wav.empty()) {
        const int channels = static_cast<int>(channelCount);
        wav_ = std::make_unique<WavFile>(settings_.wav, channels,
                                         static_cast<int>(std::lround(settings_.rate)),
                                         settings_.force);
        if (!wav_->open(frames, error)) {
            return false;
        }
        if (wavBytes(frames, channels) >= largeWav) {
            notes << "minihost render: " << settings_.wav << " will be "
                  << formatBytes(wavBytes(frames, channels)) << " (" << frames << " frames of "
                  << channels << " channels)\n";
        }
    }
    if (!settings_.plot.empty()) {
        plot_ = std::make_unique<OutputFile>(settings_.plot, &standardOutput_, settings_.force);
        if (!plot_->open(error)) {
            return false;
        }
    }
    traces_.resize(channelCount);
    return true;
}

const OutputFile* RenderOutputs::failedOutput() const {
    if (events_ && events_->file().failed()) {
        return &events_->file();
    }
    if (wav_ && wav_->file().failed()) {
        return &wav_->file();
    }
    if (plot_ && plot_->failed()) {
        return plot_.get();
    }
    return nullptr;
}

bool RenderOutputs::writesStandardOutput() const {
    return (events_ && events_->file().reachesStandardOutput()) ||
           (wav_ && wav_->file().reachesStandardOutput()) ||
           (plot_ && plot_->reachesStandardOutput());
}

void RenderOutputs::timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer) {
    if (events_) {
        events_->timeRequest(bufferStart, answer);
    }
}

void RenderOutputs::level(std::uint64_t sample, std::int32_t pin, const std::string& name,
                          float level) {
    if (events_) {
        events_->level(sample, pin, name, level);
    }
}

void RenderOutputs::keepBlock(const std::vector<std::vector<float>>& buffers, std::uint64_t count,
                              bool plotted) {
    const std::size_t channels = buffers.size();
    if (events_) {
        events_->endBlock();
    }
    if (wav_) {
        frames_.resize(count * channels);
        for (std::uint64_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                frames_[i * channels + c] = buffers[c][i];
            }
        }
        wav_->write(frames_.data(), static_cast<std::int64_t>(count));
    }
    if (plot_ && plotted) {
        for (std::size_t c = 0; c < channels; ++c) {
            traces_[c].append(buffers[c].data(), static_cast<std::size_t>(count));
        }
    }
}

// Every file is complete before any takes its final name, so a failure replaces none.
bool RenderOutputs::finish(const RenderLog& log, std::optional<std::uint64_t> plotEnd,
                           std::string& error) {
    std::vector<OutputFile*> complete;
    if (events_) {
        if (!events_->finish(error)) {
            return false;
        }
        complete.push_back(&events_->file());
    }
    if (wav_) {
        if (!wav_->finish(error)) {
            return false;
        }
        complete.push_back(&wav_->file());
    }
    if (plot_) {
        const std::uint64_t end = std::min(plotEnd.value_or(log.samples), log.samples);
        for (PlotTrace& trace : traces_) {
            trace.truncate(end);
        }
        if (!writePlot(*plot_, log, traces_, error) || !plot_->finish(error)) {
            return false;
        }
        complete.push_back(plot_.get());
    }
    for (OutputFile* file : complete) {
        if (!file->commit(error)) {
            return false;
        }
    }
    return true;
}

} // namespace minihost
