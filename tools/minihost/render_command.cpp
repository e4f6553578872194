// The render's transport: the host holds a 64-bit sample clock (the module sees its low 32
// bits) and a Timeline. Every host block is one buffer of --block samples, delivered from
// position 0. A tempo change, stop, start or jump splits the block at its sample: the module
// is called for the samples before it and again, at the buffer offset of the change, for the
// rest, and each call's time information gives the position at index 0 of the buffer as the
// transport then stands. A divide change does not split the block: it is queued as a pin
// event stamped with its sample, and the module's own event handling places it.
#include "tools/minihost/render_command.h"

#include "tools/minihost/events_file.h"
#include "tools/minihost/exit_status.h"
#include "tools/minihost/loaded_plugin.h"
#include "tools/minihost/number_text.h"
#include "tools/minihost/pin_names.h"
#include "tools/minihost/plot_file.h"
#include "tools/minihost/progress.h"
#include "tools/minihost/render_log.h"
#include "tools/minihost/render_summary.h"
#include "tools/minihost/schedule.h"
#include "tools/minihost/transport_plan.h"
#include "tools/minihost/wav_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>

namespace minihost {

namespace {

// Turns bars into beats for both the render's length and the plot's: 8 bars are 32 beats.
constexpr double beatsPerBar = 4.0;
// A WAV at least this large is announced before the render starts.
constexpr std::uint64_t largeWav = 1000000000;

bool checkOptions(const RenderOptions& options, std::string& error) {
    // The ranges for real numbers are written as a negated "inside" test, so that a NaN, which
    // fails every comparison, is refused. The chain reports the first option that is wrong and
    // leaves the rest unmentioned.
    if (!(options.rate >= minRate && options.rate <= maxRate)) {
        error = "--rate must be from " + formatDouble(minRate) + " to " + formatDouble(maxRate) +
                " samples per second";
    } else if (options.block < 1 || options.block > maxBlock) {
        error = "--block must be from 1 to " + std::to_string(maxBlock) + " samples";
    } else if (!(options.tempo >= minTempo && options.tempo <= maxTempo)) {
        error = std::string("--tempo must be ") + tempoRangeText;
    } else if (!(std::fabs(options.startBeat) <= maxBeat)) {
        error = std::string("--start-beat must be ") + beatRangeText;
    } else if (options.bars < 1 || options.bars > maxBars) {
        error = "--bars must be from 1 to " + std::to_string(maxBars);
    } else if (options.seconds && !(*options.seconds > 0.0 && *options.seconds <= maxSeconds)) {
        // Runs after the range check, so the rounding gets a bounded number. At 44100 samples per
        // second, 0.00001 s is 0.441 of a sample and rounds to 0, which would leave nothing to
        // render.
        error = "--seconds must be above 0 and at most " + formatDouble(maxSeconds);
    } else if (options.seconds && std::llround(*options.seconds * options.rate) < 1) {
        error = "--seconds must be at least one sample long";
    } else if (options.plotBars < 1 || options.plotBars > maxBars) {
        error = "--plot-bars must be from 1 to " + std::to_string(maxBars);
    } else if (!options.wav.empty() && !wavSupported()) {
        error = "this build of minihost writes no WAV files (built without libsndfile)";
    } else if (!options.plot.empty() && !plotSupported()) {
        error = "this build of minihost draws no PNG files (built without cairo)";
    } else {
        return true;
    }
    return false;
}

bool divideOffered(const PinDescription& pin, std::int32_t divide) {
    // A pin that lists no choices accepts any divide.
    return pin.choices.empty() ||
           std::any_of(pin.choices.begin(), pin.choices.end(),
                       [divide](const Choice& choice) { return choice.value == divide; });
}

std::string offeredDivides(const PinDescription& pin) {
    std::string list;
    for (const Choice& choice : pin.choices) {
        list += (list.empty() ? "" : ", ") + std::to_string(choice.value);
    }
    return list;
}

// One render from start to finish, meant to be run once: openFiles first, since it creates the
// outputs and sizes the plot traces, then run, which uses up the schedule and moves the timeline.
// The options, the plug-in, the divider's description and the output stream are held by reference
// and must outlive it.
class Renderer {
  public:
    // The timeline gets the rate after a trip through float because bringUp hands the module a
    // float; both then count time from the same number.
    Renderer(const RenderOptions& options, LoadedPlugin& plugin, const PinDescription& divider,
             Schedule schedule, std::ostream& standardOutput)
        : options_(options), standardOutput_(standardOutput), instance_(*plugin.instance),
          divider_(divider), schedule_(std::move(schedule)),
          timeline_(static_cast<double>(static_cast<float>(options.rate)), options.tempo,
                    options.startBeat, !options.stopped) {
        log_.module = plugin.module;
        log_.sampleRate = timeline_.sampleRate();
        log_.blockSize = options.block;
        // Read from the log's own copy of the module description, so that copy has to be made
        // first.
        outputs_ = log_.module.audioOutputs();
    }

    // Opens every output, before the render, so that none is found unwritable at its end.
    bool openFiles(std::string& error, std::ostream& notes);
    // Renders `planned` samples (as the transport plan has it), showing progress.
    bool run(std::uint64_t planned, Progress& progress, std::string& error);
    const RenderLog& log() const { return log_; }
    const hostkit::Timeline& timeline() const { return timeline_; }
    // True when an output lands on standard output, which then holds nothing else.
    bool writesStandardOutput() const;

  private:
    void prepareInstance();
    std::uint64_t endSample() const;
    // Logs the stretch after a change during which the output may still be adapting.
    void settleFrom(std::uint64_t sample);
    void apply(const ScheduledChange& change, std::uint64_t sample);
    void beginStretch(std::uint64_t sample);
    // Plays what is due at `from` and decides how far the next call may reach.
    std::uint64_t applyDueChanges(std::uint64_t from, std::uint64_t blockEnd);
    void notePlotEnd(std::uint64_t to);
    void call(std::uint64_t blockStart, std::uint64_t from, std::uint64_t to);
    void keepBlock(std::uint64_t blockStart, std::uint64_t count);
    bool finishFiles(std::string& error);

    const RenderOptions& options_;
    std::ostream& standardOutput_;
    HostInstance& instance_;
    const PinDescription& divider_;
    // The renderer's own copy, emptied as changes are applied.
    Schedule schedule_;
    // The transport as it stands now; each answer about a later sample holds until the next
    // change.
    hostkit::Timeline timeline_;
    RenderLog log_;
    // Pin numbers of the audio outputs. The index into this list is also the index into buffers_
    // and traces_, and the channel number in the WAV.
    std::vector<std::int32_t> outputs_;
    // One block per output. The module is given pointers into these vectors, so they must not be
    // resized once prepareInstance has connected them.
    std::vector<std::vector<float>> buffers_;
    std::unique_ptr<EventsFile> events_;
    std::unique_ptr<WavFile> wav_;
    std::unique_ptr<OutputFile> plot_;
    // Interleaving space for the WAV, kept between blocks to save allocating it each time.
    std::vector<float> frames_;
    std::vector<PlotTrace> traces_;
    std::optional<std::uint64_t> plotEnd_; // known once the render has reached it
};

bool Renderer::openFiles(std::string& error, std::ostream& notes) {
    if (!options_.events.empty()) {
        events_ = std::make_unique<EventsFile>(options_.events, standardOutput_);
        if (!events_->open(error)) {
            return false;
        }
    }
    if (!options_.wav.empty()) {
        const int channels = static_cast<int>(outputs_.size());
        const RenderLength length{options_.seconds, options_.bars * beatsPerBar};
        // The WAV's size must be known before any audio exists, so the plan is worked out here on
        // a copy of the timeline. This has to come before run, which removes changes from the
        // schedule.
        const std::uint64_t frames =
            planTransport(timeline_, options_.divide, schedule_, length).samples;
        wav_ = std::make_unique<WavFile>(options_.wav, channels,
                                         static_cast<int>(std::lround(options_.rate)));
        if (!wav_->open(frames, error)) {
            return false;
        }
        if (wavBytes(frames, channels) >= largeWav) {
            notes << "minihost render: " << options_.wav << " will be "
                  << formatBytes(wavBytes(frames, channels)) << " (" << frames << " frames of "
                  << channels << " channels)\n";
        }
    }
    if (!options_.plot.empty()) {
        plot_ = std::make_unique<OutputFile>(options_.plot, &standardOutput_);
        if (!plot_->open(error)) {
            return false;
        }
    }
    // One trace per output, made whether or not a plot is wanted; without one they stay empty.
    traces_.resize(outputs_.size());
    return true;
}

bool Renderer::writesStandardOutput() const {
    return (events_ && events_->file().reachesStandardOutput()) ||
           (wav_ && wav_->file().reachesStandardOutput()) ||
           (plot_ && plot_->reachesStandardOutput());
}

// The order in which a host brings up an instance: rate and block size, open, the buffers,
// then the input's value as a pin event at the first sample.
void Renderer::prepareInstance() {
    instance_.pinCount = static_cast<std::int32_t>(log_.module.pins.size());
    hostkit::ModuleInstance& module = instance_.module();
    module.bringUp(static_cast<float>(options_.rate), options_.block);
    // The buffers get their final size before their addresses are handed out below.
    buffers_.assign(outputs_.size(), std::vector<float>(static_cast<std::size_t>(options_.block)));
    // Bounded by both counts, so an output that the instance does not have is left unconnected and
    // its buffer stays at zero.
    for (std::size_t i = 0; i < outputs_.size() && i < module.outputCount(); ++i) {
        module.connectOutput(i, buffers_[i].data());
    }
    // Queued before the first call, so the chosen divide is in place from the first sample on.
    module.queuePinValue(instance_.sampleClock, divider_.index, options_.divide);
    log_.divides.push_back({0, options_.divide});
    // The first call writes the end of the newest stretch, so one must exist before it.
    beginStretch(0);
    settleFrom(0);
}

// Asked again after every change instead of being stored, because a new tempo moves an end given
// in beats. The arithmetic matches RenderLength::endSample, which keeps the render in step with
// its plan.
std::uint64_t Renderer::endSample() const {
    if (options_.seconds) {
        return static_cast<std::uint64_t>(std::llround(*options_.seconds * timeline_.sampleRate()));
    }
    return timeline_.sampleReachingElapsed(options_.bars * beatsPerBar);
}

void Renderer::settleFrom(std::uint64_t sample) {
    // The window ends one elapsed beat after the change. At a running 120 BPM and 48000 samples
    // per second a beat is 24000 samples, so a change at 48000 settles by 72000. Elapsed beats are
    // used because a jump moves the position but not the elapsed count.
    log_.settling.push_back(
        {sample, timeline_.sampleReachingElapsed(timeline_.elapsedAt(sample) + 1.0)});
}

// Logs the change, alters the timeline or queues the divide, and only then opens a stretch and a
// settling window, so that both are worked out from the transport as the change leaves it.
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
        // The cast keeps the low 32 bits, which is what the module's clock shows: sample
        // 4294967301 is stamped 5.
        instance_.module().queuePinValue(static_cast<std::uint32_t>(sample), divider_.index,
                                         divide);
        log_.divides.push_back({sample, divide});
        break;
    }
    }
    // A divide leaves the timeline as it was, so the current stretch goes on; the output still has
    // to settle.
    if (change.kind != ScheduledChange::Kind::Divide) {
        beginStretch(sample);
    }
    settleFrom(sample);
}

// One stretch per transport state rather than per call, so that a long render in small
// blocks keeps a small log. Changes at one sample leave one stretch.
void Renderer::beginStretch(std::uint64_t sample) {
    // A change at sample 0 replaces the timeline of the stretch that prepareInstance opened there,
    // instead of leaving an empty stretch before it.
    if (!log_.stretches.empty() && log_.stretches.back().start == sample) {
        log_.stretches.back().timeline = timeline_;
    } else {
        log_.stretches.push_back({sample, sample, timeline_});
    }
}

// Has the module fill samples `from` up to but not including `to`, then logs what it said
// meanwhile. With a block of 512 from sample 1024 and a split at 1100, the second call has offset
// 76 and count 436.
void Renderer::call(std::uint64_t blockStart, std::uint64_t from, std::uint64_t to) {
    const auto offset = static_cast<std::int32_t>(from - blockStart);
    const auto count = static_cast<std::uint32_t>(to - from);
    instance_.timeAnswer = timeline_.timeInfo(blockStart);
    // Emptied before each call, so the loop below meets only what this call caused.
    instance_.heard.clear();
    // Taken before process, because the announcement times below are measured from the start of
    // the call.
    const std::uint32_t callClock = instance_.sampleClock;
    instance_.process(offset, count);
    log_.stretches.back().end = to;
    // True for the very first call alone; index 0 then holds the level each output starts from.
    if (from == 0) {
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            log_.firstLevels.push_back({0, outputs_[i], buffers_[i][0]});
        }
    }
    for (const Heard& heard : instance_.heard) {
        // Requests for the time are counted even when no events file is written.
        if (heard.kind == Heard::Kind::TimeRequest) {
            ++log_.timeRequests;
            if (events_) {
                events_->timeRequest(blockStart, heard.answer);
            }
            continue;
        }
        // Announcements stamped outside the samples of this call are dropped, since there is no
        // buffer position to read their level from.
        if (heard.kind != Heard::Kind::Announcement || !heard.insideBlock) {
            continue;
        }
        // Announcements on pins that are not audio outputs are passed over.
        const auto output = std::find(outputs_.begin(), outputs_.end(), heard.pin);
        if (output == outputs_.end()) {
            continue;
        }
        // Unsigned subtraction stays right when the 32-bit clock wraps within a call: a time of
        // 0x10 less a clock of 0xFFFFFFF0 is 0x20, 32 samples in.
        const std::uint32_t into = heard.time - callClock;
        const std::uint64_t sample = from + into;
        // The buffer is indexed from the block's start, not the call's. In a block from 1024, a
        // call from 1100 and an announcement 4 samples in give index 80 and sample 1104.
        const float level = buffers_[output - outputs_.begin()][offset + into];
        log_.changes.push_back({sample, heard.pin, level});
        if (events_) {
            events_->level(sample, heard.pin, log_.module.pins[heard.pin].name, level);
        }
    }
}

// Passes a finished block to the outputs in use. It must run before the next block is rendered,
// because the same buffers are filled again.
void Renderer::keepBlock(std::uint64_t blockStart, std::uint64_t count) {
    const std::size_t channels = outputs_.size();
    if (events_) {
        events_->endBlock();
    }
    if (wav_) {
        frames_.resize(count * channels);
        for (std::uint64_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                // Frames lie one after another with their channels side by side: with two
                // channels, frame 3 of channel 1 goes to index 7.
                frames_[i * channels + c] = buffers_[c][i];
            }
        }
        wav_->write(frames_.data(), static_cast<std::int64_t>(count));
    }
    // The block in which the plot ends is kept whole, and finishFiles cuts the surplus. Later
    // blocks are not kept, so a short plot of a long render needs little memory.
    if (plot_ && (!plotEnd_ || blockStart < *plotEnd_)) {
        for (std::size_t c = 0; c < channels; ++c) {
            traces_[c].append(buffers_[c].data(), static_cast<std::size_t>(count));
        }
    }
}

// Every file is complete before any takes its final name, so a failure replaces none.
bool Renderer::finishFiles(std::string& error) {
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
        // A render shorter than the bars asked for never sets plotEnd_, and the plot then runs to
        // the last sample.
        const std::uint64_t end = std::min(plotEnd_.value_or(log_.samples), log_.samples);
        for (PlotTrace& trace : traces_) {
            trace.truncate(end);
        }
        if (!writePlot(*plot_, log_, traces_, error) || !plot_->finish(error)) {
            return false;
        }
        complete.push_back(plot_.get());
    }
    // Reached only when all the outputs in use have finished without an error.
    for (OutputFile* file : complete) {
        if (!file->commit(error)) {
            return false;
        }
    }
    return true;
}

// Applies every change due by `from`, and answers where the call from there ends: at the
// block's end, the render's end, or the sample of the next transport change.
std::uint64_t Renderer::applyDueChanges(std::uint64_t from, std::uint64_t blockEnd) {
    // The call may not pass the render's end, which can fall inside the block.
    std::uint64_t to = std::min(blockEnd, endSample());
    while (!schedule_.empty()) {
        const ScheduledChange& change = schedule_.next();
        const std::uint64_t at = timeline_.sampleReachingBeat(change.beat);
        const bool transport = change.kind != ScheduledChange::Kind::Divide;
        // A transport change later than `from` ends the call at its sample and is applied on the
        // next pass, when `from` has reached it. A divide anywhere before `to` is applied at once,
        // stamped ahead. From 1024 to 1536, a tempo change at 1100 returns 1100, while a divide at
        // 1200 is queued and the call still runs to 1536.
        if (at >= to || (transport && at > from)) {
            return transport ? std::min(at, to) : to;
        }
        // A change whose beat has already passed takes effect at `from`, since samples before it
        // are already rendered.
        apply(change, std::max(at, from));
        // Removed only after apply has read it, because `change` may refer to the entry itself.
        schedule_.pop();
        // A tempo change moves the render's end.
        to = std::min(blockEnd, endSample());
    }
    return to;
}

void Renderer::notePlotEnd(std::uint64_t to) {
    const double plotBeats = options_.plotBars * beatsPerBar;
    // Tested against the end of the coming call, then resolved to the exact sample. It has to be
    // asked before another change alters the timeline. Two bars are 8 beats, which at a steady 120
    // BPM and 48000 samples per second end at sample 192000.
    if (!plotEnd_ && timeline_.elapsedAt(to) >= plotBeats) {
        plotEnd_ = timeline_.sampleReachingElapsed(plotBeats);
    }
}

// Goes block by block, and within a block call by call between transport changes. The loops are
// bounded by endSample, asked afresh each time; `planned` serves the progress display alone.
bool Renderer::run(std::uint64_t planned, Progress& progress, std::string& error) {
    prepareInstance();
    std::uint64_t sample = 0;
    while (sample < endSample()) {
        const std::uint64_t blockStart = sample;
        const std::uint64_t blockEnd = blockStart + static_cast<std::uint64_t>(options_.block);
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
        // `from` stops short of the block's end only where the render ends, so a partial or empty
        // block is the last one.
        keepBlock(blockStart, from - blockStart);
        sample = from;
        progress.update(
            static_cast<double>(sample), static_cast<double>(planned),
            formatFixed(static_cast<double>(sample) / timeline_.sampleRate(), 1) + " s of " +
                formatFixed(static_cast<double>(planned) / timeline_.sampleRate(), 1) + " s");
    }
    // Set before finishFiles, which cuts the plot to this length.
    log_.samples = sample;
    return finishFiles(error);
}

// Two outputs of one run must be two files: the second would overwrite the first.
bool distinctOutputs(const RenderOptions& options, std::string& error) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--wav", &options.wav}, {"--events", &options.events}, {"--plot", &options.plot}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        // Starting at i + 1 compares each pair once and no output with itself.
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            if (!outputs[i].second->empty() && !outputs[j].second->empty() &&
                sameOutput(*outputs[i].second, *outputs[j].second)) {
                error = std::string(outputs[i].first) + " and " + outputs[j].first +
                        " name the same file, " + *outputs[j].second;
                return false;
            }
        }
    }
    if (options.wav == "-") {
        error = "--wav cannot be standard output: a WAV's header is written last";
        return false;
    }
    return true;
}

bool readSchedule(const RenderOptions& options, Schedule& schedule, std::string& error) {
    if (!options.script.empty()) {
        // Opened as binary so the bytes arrive unchanged; the parser strips the \r of CRLF lines
        // itself.
        std::ifstream file(options.script, std::ios::binary);
        if (!file) {
            error = "--script: cannot read " + options.script;
            return false;
        }
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        if (!addScript(text, options.script, schedule, error)) {
            return false;
        }
    }
    // Added after the script, so at an equal beat the script's changes come before those from
    // --at.
    for (const std::string& text : options.at) {
        const auto change = parseChange(text, "--at", error);
        if (!change) {
            return false;
        }
        schedule.add(*change);
    }
    return true;
}

} // namespace

// Checks run from cheap to costly: options, then the schedule, then the plug-in and its divides,
// and only then are outputs opened. A mistake in the command line or script ends as a usage error,
// a failure of the plug-in or the render as a failed run.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    std::string error;
    if (!distinctOutputs(options, error) || !checkOptions(options, error)) {
        err << "minihost render: " << error << '\n';
        return exitUsageError;
    }
    Schedule schedule;
    if (!readSchedule(options, schedule, error)) {
        err << "minihost render: " << error << '\n';
        return exitUsageError;
    }
    LoadedPlugin plugin;
    if (!loadPlugin(options.plugin, plugin, error)) {
        err << "minihost render: " << error << '\n';
        return exitFailedRun;
    }
    const PinDescription* divider = plugin.module.findPin(pulseDivideName);
    if (divider == nullptr || !divider->isEnumerated()) {
        err << "minihost render: " << options.plugin << " has no enumerated input named \""
            << pulseDivideName << "\"\n";
        return exitFailedRun;
    }
    if (plugin.module.audioOutputs().empty()) {
        err << "minihost render: " << options.plugin << " declares no audio output\n";
        return exitFailedRun;
    }
    // The starting divide and every scheduled one are checked together, so a divide that is not
    // offered is refused before any output is opened.
    std::vector<std::int32_t> divides{options.divide};
    for (const ScheduledChange& change : schedule.all()) {
        if (change.kind == ScheduledChange::Kind::Divide) {
            divides.push_back(static_cast<std::int32_t>(change.value));
        }
    }
    for (std::int32_t divide : divides) {
        if (!divideOffered(*divider, divide)) {
            err << "minihost render: divide " << divide << " is not offered by \""
                << pulseDivideName << "\" (" << offeredDivides(*divider) << ")\n";
            return exitUsageError;
        }
    }
    // Gets a copy because run empties its schedule, while the plan below still needs the full one.
    Renderer renderer(options, plugin, *divider, Schedule(schedule), out);
    const RenderLength length{options.seconds, options.bars * beatsPerBar};
    // Planned from the renderer's timeline before run has moved it, so the plan begins from the
    // same state as the render.
    const TransportPlan plan = planTransport(renderer.timeline(), options.divide, schedule, length);
    // Takes the notes and warnings under --quiet; errors still go to `err`.
    std::ostringstream ignored;
    std::ostream& notes = options.quiet ? ignored : err;
    for (const std::string& warning : plan.warnings()) {
        notes << "minihost render: warning: " << warning << '\n';
    }
    Progress progress(err, options.progress && !options.quiet, "minihost render: ");
    // The render starts only if every output opened, and `error` holds the reason of whichever
    // step failed.
    if (!renderer.openFiles(error, notes) || !renderer.run(plan.samples, progress, error)) {
        progress.finish();
        err << "minihost render: " << error << '\n';
        return exitFailedRun;
    }
    progress.finish();
    if (options.quiet) {
        return exitSuccess;
    }
    const RenderSummary summary = summarize(renderer.log());
    // When a file goes to standard output, the summary moves to `err` so that it does not mix with
    // the file's contents.
    std::ostream& summaryOut = renderer.writesStandardOutput() ? err : out;
    if (options.json) {
        printSummaryJson(summary, summaryOut);
    } else {
        printSummaryText(summary, summaryOut);
    }
    return exitSuccess;
}

} // namespace minihost
