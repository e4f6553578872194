/*
 * Feeds one render into up to three files: an event list, a WAV and a plot. An output exists only
 * if its setting names it, and each later step tests for that. The calls go in order: reserve()
 * creates the files, open() sizes them for the channels, keepBlock() and the event calls feed
 * them, and finish() completes and commits them. The plot differs from the others in that its
 * samples gather in traces and are drawn only at the end.
 */
#include "tools/minihost/render/render_outputs.h"

#include "tools/minihost/render/plot_file.h"
#include "tools/minihost/text/number_text.h"

#include <cmath>
#include <ostream>

namespace tactorium::minihost {

namespace {

// A WAV at least this large is announced before the render starts.
constexpr std::uint64_t largeWav = 1000000000;

} // namespace

// Both arguments are held by reference, so they must outlive this object.
RenderOutputs::RenderOutputs(const RenderSettings& settings, std::ostream& standardOutput)
    : settings(settings), standardOutput(standardOutput) {}

bool RenderOutputs::reserve(std::string& error) {
    if (!settings.events.empty()) {
        events = std::make_unique<EventsFile>(settings.events, standardOutput, settings.force);
        if (!events->open(error)) {
            return false;
        }
    }
    if (!settings.wav.empty()) {
        // The WAV takes a whole number of samples a second, so a rate of 44099.6 is written as
        // 44100.
        wav = std::make_unique<WavFile>(settings.wav, static_cast<int>(std::lround(settings.rate)),
                                        settings.force);
        if (!wav->reserve(error)) {
            return false;
        }
    }
    if (!settings.plot.empty()) {
        plot = std::make_unique<OutputFile>(settings.plot, &standardOutput, settings.force);
        if (!plot->open(error)) {
            return false;
        }
    }
    return true;
}

bool RenderOutputs::open(std::size_t channelCount, std::uint64_t frameCount, std::ostream& notes,
                         std::string& error) {
    if (wav) {
        const int channels = static_cast<int>(channelCount);
        if (!wav->open(channels, frameCount, error)) {
            return false;
        }
        if (wavBytes(frameCount, channels) >= largeWav) {
            notes << "minihost render: " << settings.wav << " will be "
                  << formatBytes(wavBytes(frameCount, channels)) << " (" << frameCount
                  << " frames of " << channels << " channels)\n";
        }
    }
    // keepBlock() indexes the traces by channel without a check, so its buffers must number no
    // more than the channels given here.
    traces.resize(channelCount);
    return true;
}

const OutputFile* RenderOutputs::failedOutput() const {
    // When several outputs have failed, the first in the order events, WAV, plot is the one
    // reported.
    if (events && events->getFile().getFailed()) {
        return &events->getFile();
    }
    if (wav && wav->getFile().getFailed()) {
        return &wav->getFile();
    }
    if (plot && plot->getFailed()) {
        return plot.get();
    }
    return nullptr;
}

bool RenderOutputs::writesStandardOutput() const {
    return (events && events->getFile().getReachesStandardOutput()) ||
           (wav && wav->getFile().getReachesStandardOutput()) ||
           (plot && plot->getReachesStandardOutput());
}

void RenderOutputs::timeRequest(std::uint64_t bufferStart, const std::optional<TimeInfo>& answer) {
    if (events) {
        events->timeRequest(bufferStart, answer);
    }
}

void RenderOutputs::level(std::uint64_t sample, std::int32_t pin, const std::string& name,
                          float level) {
    if (events) {
        events->level(sample, pin, name, level);
    }
}

void RenderOutputs::keepBlock(const std::vector<std::vector<float>>& buffers, std::uint64_t count,
                              bool plotted) {
    const std::size_t channels = buffers.size();
    if (events) {
        events->endBlock();
    }
    if (wav) {
        // The channels are interleaved frame by frame: with two of them, frames 0 and 1 land as
        // channel 0, channel 1, channel 0, channel 1. The buffer is a member so that its memory is
        // reused from block to block.
        frames.resize(count * channels);
        for (std::uint64_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                frames[i * channels + c] = buffers[c][i];
            }
        }
        wav->write(frames.data(), static_cast<std::int64_t>(count));
    }
    if (plot && plotted) {
        for (std::size_t c = 0; c < channels; ++c) {
            traces[c].append(buffers[c].data(), static_cast<std::size_t>(count));
        }
    }
}

// Every file is complete before any takes its final name, so a failure replaces none.
bool RenderOutputs::finish(const RenderLog& log, std::optional<std::uint64_t> plotEnd,
                           std::string& error) {
    // Borrowed pointers; the outputs stay owned by this object.
    std::vector<OutputFile*> complete;
    if (events) {
        if (!events->finish(error)) {
            return false;
        }
        complete.push_back(&events->getFile());
    }
    if (wav) {
        if (!wav->finish(error)) {
            return false;
        }
        complete.push_back(&wav->getFile());
    }
    if (plot) {
        // Traces grow by whole calls to keepBlock(), so they can run past the plot's end. With
        // blocks of 512 and an end at 88200, the block that reaches it stops at 88576, and 376
        // samples are cut here. Without an end the plot covers the whole render.
        const std::uint64_t end = std::min(plotEnd.value_or(log.samples), log.samples);
        for (PlotTrace& trace : traces) {
            trace.truncate(end);
        }
        if (!writePlot(*plot, log, traces, error) || !plot->finish(error)) {
            return false;
        }
        complete.push_back(plot.get());
    }
    // Committing waits for this separate loop because an output completed later, such as the plot,
    // can still fail above.
    for (OutputFile* file : complete) {
        if (!file->commit(error)) {
            return false;
        }
    }
    return true;
}

} // namespace tactorium::minihost
