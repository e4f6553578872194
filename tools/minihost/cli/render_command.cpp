// `minihost render`: its options, the settings checked, the schedule read, the plug-in loaded, and
// the render run by the Renderer (renderer.h) into its outputs (render_outputs.h).
#include "tools/minihost/cli/render_command.h"

#include "tools/minihost/cli/option_values.h"
#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/render/plot_file.h"
#include "tools/minihost/render/render_summary.h"
#include "tools/minihost/render/renderer.h"
#include "tools/minihost/render/schedule.h"
#include "tools/minihost/render/transport_plan.h"
#include "tools/minihost/render/wav_file.h"
#include "tools/minihost/text/file_name.h"
#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>

namespace tactorium::minihost {

namespace {

// Stops at the first setting out of range and puts its reason in error; error is untouched when
// all pass. The floating-point ranges are written as "not inside" rather than "outside", so that a
// NaN, for which every comparison is false, is refused too. The rate is checked before --seconds,
// whose length in samples is worked out from it.
bool checkSettings(const RenderSettings& settings, std::string& error) {
    if (!(settings.rate >= minRate && settings.rate <= maxRate)) {
        error = "--rate must be from " + formatDouble(minRate) + " to " + formatDouble(maxRate) +
                " samples per second";
    } else if (settings.block < 1 || settings.block > maxBlock) {
        error = "--block must be from 1 to " + std::to_string(maxBlock) + " samples";
    } else if (!(settings.tempo >= minTempo && settings.tempo <= maxTempo)) {
        error = std::string("--tempo must be ") + tempoRangeText;
    } else if (!(std::fabs(settings.startBeat) <= maxBeat)) {
        error = std::string("--start-beat must be ") + beatRangeText;
    } else if (settings.bars < 1 || settings.bars > maxBars) {
        error = "--bars must be from 1 to " + std::to_string(maxBars);
    } else if (settings.seconds && !(*settings.seconds > 0.0 && *settings.seconds <= maxSeconds)) {
        error = "--seconds must be above 0 and at most " + formatDouble(maxSeconds);
    } else if (settings.seconds && std::llround(*settings.seconds * settings.rate) < 1) {
        // At 48000 samples per second, 0.00001 s is 0.48 of a sample and rounds to 0, which is
        // refused; 0.00002 s is 0.96, rounds to 1 and passes.
        error = "--seconds must be at least one sample long";
    } else if (settings.plotBars < 1 || settings.plotBars > maxBars) {
        error = "--plot-bars must be from 1 to " + std::to_string(maxBars);
    } else if (!settings.plot.empty() && !plotSupported()) {
        error = "this build of minihost draws no PNG files (built without cairo)";
    } else {
        return true;
    }
    return false;
}

// A pin that lists no choices takes any divide; otherwise the value must equal one of them.
bool divideOffered(const PinDescription& pin, std::int32_t divide) {
    return pin.choices.empty() ||
           std::any_of(pin.choices.begin(), pin.choices.end(),
                       [divide](const Choice& choice) { return choice.value == divide; });
}

// Joins the choices' values for the refusal message, as in "1, 2, 4"; no choices give an empty
// text.
std::string offeredDivides(const PinDescription& pin) {
    std::string list;
    for (const Choice& choice : pin.choices) {
        list += (list.empty() ? "" : ", ") + std::to_string(choice.value);
    }
    return list;
}

// Two outputs of one run must be two files: the second would overwrite the first.
bool distinctOutputs(const RenderSettings& settings, std::string& error) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--wav", &settings.wav}, {"--events", &settings.events}, {"--plot", &settings.plot}};
    // Starting j at i + 1 compares each pair once: --wav with --events, --wav with --plot, then
    // --events with --plot. An empty name is an output nobody asked for and clashes with nothing.
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            if (!outputs[i].second->empty() && !outputs[j].second->empty() &&
                sameOutput(*outputs[i].second, *outputs[j].second)) {
                // Looking at one of the names is enough, as the two were just found to be the same
                // output.
                const bool standard = namesStandardOutput(*outputs[j].second);
                error = std::string(outputs[i].first) + " and " + outputs[j].first +
                        (standard ? " both name standard output"
                                  : " name the same file, " + *outputs[j].second);
                return false;
            }
        }
    }
    // Reached when no two outputs clash, so a clash is reported in preference to this.
    if (!settings.wav.empty() && namesStandardOutput(settings.wav)) {
        error = "--wav cannot be standard output: a WAV's header is written last";
        return false;
    }
    return true;
}

// An output must not be a file the run reads: the plug-in, or the script.
bool outputsApartFromInputs(const RenderOptions& options, std::string& error) {
    const RenderSettings& settings = options.settings;
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--wav", &settings.wav}, {"--events", &settings.events}, {"--plot", &settings.plot}};
    for (const auto& [option, name] : outputs) {
        if (name->empty()) {
            continue;
        }
        if (readsSameFile(*name, options.plugin)) {
            error = std::string(option) + " names the plug-in file, " + *name;
            return false;
        }
        // A script given as `-` is standard input, which has no file name to compare with.
        if (!options.script.empty() && options.script != "-" &&
            readsSameFile(*name, options.script)) {
            error = std::string(option) + " and --script name the same file, " + *name;
            return false;
        }
    }
    return true;
}

// How messages name a script: `-` is standard input.
std::string scriptName(const std::string& name) {
    return name == "-" ? "standard input" : name;
}

// A script is a regular file, or standard input as `-`, of at most maxScriptBytes: a device,
// a FIFO or a folder given by mistake is refused before it is read.
bool readScript(const std::string& name, std::string& text, std::string& error) {
    // Built from scriptName, so that a refusal speaks of "standard input" rather than `-`.
    const std::string refused = "--script: " + scriptName(name);
    std::ifstream file;
    std::istream* in = &std::cin;
    if (name != "-") {
        std::error_code code;
        // status follows symbolic links, so a link to a regular file is accepted. With an error
        // code it reports a failure through its result instead of throwing.
        const std::filesystem::file_status status = std::filesystem::status(filePath(name), code);
        if (!std::filesystem::exists(status)) {
            error = "--script: cannot read " + name + ": no such file";
            return false;
        }
        // A folder is not a regular file either; it is tested first to get the plainer message.
        if (std::filesystem::is_directory(status)) {
            error = refused + " is a directory";
            return false;
        }
        if (!std::filesystem::is_regular_file(status)) {
            error =
                refused + " is not a regular file (a script is a file, or - for standard input)";
            return false;
        }
        // Binary mode keeps Windows from translating line ends, so the size limit counts the bytes
        // of the file itself.
        file.open(filePath(name), std::ios::binary);
        if (!file) {
            error = "--script: cannot read " + name;
            return false;
        }
        in = &file;
    }
    // One byte more than the limit is asked for, which tells a script of exactly maxScriptBytes
    // from a longer one: the first leaves the last byte unfilled and passes, the second fills the
    // buffer and is refused without the rest being read.
    text.assign(maxScriptBytes + 1, '\0');
    in->read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in->gcount()));
    // A script shorter than the buffer sets the stream's eof and fail bits, which is the normal
    // case here, so only bad counts as a read error.
    if (in->bad()) {
        error = "--script: cannot read " + scriptName(name);
        return false;
    }
    if (text.size() > maxScriptBytes) {
        error = refused + " is longer than " + formatBytes(maxScriptBytes);
        return false;
    }
    return true;
}

// The script's changes go into the schedule first, then those of --at in the order typed. The
// first change that cannot be read ends the work with its reason in error, and the caller must
// then drop the schedule, which may hold the changes before it.
bool readSchedule(const RenderOptions& options, Schedule& schedule, std::string& error) {
    if (!options.script.empty()) {
        std::string text;
        if (!readScript(options.script, text, error) ||
            !addScript(text, scriptName(options.script), schedule, error)) {
            return false;
        }
    }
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

// Binds every option to a field of render, whose values at this point are the defaults the help
// shows. The checks attached here look at one value's form, whether it is a number or a usable
// file name; ranges and conflicts between outputs wait for runRender, which sees all the settings
// together.
RenderCommand::RenderCommand(CLI::App& line)
    : Command(line, "render",
              "Open an instance, run a simulated transport and write what the module makes") {
    const CLI::Validator decimal = decimalNumber();
    const CLI::Validator whole = wholeNumber();
    CLI::App& command = options();
    command.add_option("PLUGIN", render.plugin, "The plug-in file (.so or .dll)")->required();
    command
        .add_option("-r,--rate,--sample-rate", render.settings.rate,
                    "Sample rate in samples per second")
        ->check(decimal)
        ->capture_default_str();
    command.add_option("-b,--block,--blocksize", render.settings.block, "Block size in samples")
        ->check(whole)
        ->capture_default_str();
    command.add_option("-t,--tempo", render.settings.tempo, "Tempo in beats per minute")
        ->check(decimal)
        ->capture_default_str();
    command.add_option("-d,--divide", render.settings.divide, "\"Pulse Divide\": pulses per beat")
        ->check(whole)
        ->capture_default_str();
    command.add_option("--start-beat", render.settings.startBeat, "Song position at the start")
        ->check(decimal)
        ->capture_default_str();
    // Kept so that --seconds can exclude it: giving both is a usage error. The default of --bars
    // does not count as given, so --seconds alone is accepted.
    CLI::Option* bars =
        command.add_option("--bars", render.settings.bars, "Length in bars of 4 beats")
            ->check(whole)
            ->capture_default_str();
    command.add_option("--seconds", render.settings.seconds, "Length in seconds, instead of bars")
        ->check(decimal)
        ->excludes(bars);
    command.add_flag("--stopped", render.settings.stopped, "Start with the transport stopped");
    // Without allow_extra_args(false) an option that collects a list would also take the words
    // after its value: in `--at 8:stop Tactorium2.so` the plug-in's name would be read as a second
    // change. Each --at takes one change and may be repeated.
    command
        .add_option("--at", render.at,
                    "A change during the render, BEAT:tempo=BPM, BEAT:divide=N, BEAT:stop, "
                    "BEAT:start or BEAT:jump=BEAT (repeatable)")
        ->allow_extra_args(false);
    command.add_option("--script", render.script,
                       "Changes from a file: one BEAT:CHANGE a line, # comments");
    const CLI::Validator writable = outputFile();
    command.add_option("--wav", render.settings.wav, "Write the outputs as a 32-bit float WAV")
        ->check(writable);
    command
        .add_option("--events", render.settings.events,
                    "Write every level change and time request as CSV (- for standard output)")
        ->check(writable);
    // A build that draws no PNG does not offer --plot: the options stay out of its help (the
    // group "" hides them), and using them says why they are refused.
    const std::string plotGroup = plotSupported() ? "Options" : "";
    command
        .add_option("--plot", render.settings.plot,
                    "Draw the outputs over the first bars (PNG; - for standard output)")
        ->check(writable)
        ->group(plotGroup);
    command.add_option("--plot-bars", render.settings.plotBars, "Bars shown by --plot")
        ->check(whole)
        ->capture_default_str()
        ->group(plotGroup);
    command.add_flag("--json", render.json, "Print the summary as JSON");
    command.add_flag("--force", render.settings.force, "Replace read-only output files");
    // The default is told in words, so it is not captured for the help. A typed 0 is refused,
    // which leaves omitting the option as the way to run without a limit.
    command
        .add_option("--timeout", render.timeout,
                    "Stop a plug-in that does not return from a block for this many seconds "
                    "(default: no limit)")
        ->check(positiveSeconds());
    command.add_flag("-q,--quiet", render.quiet,
                     "Print errors only: no summary, no warnings, no progress");
    // The second example ends in --plot out.png only in a build that can draw it, and in --wav
    // out.wav otherwise, so the help never suggests an option that would be refused.
    setFooter(std::string(
                  "Examples:\n"
                  "  minihost render Tactorium2.so -r 48000 -b 333 -t 90 -d 8 --seconds 30 --json\n"
                  "  minihost render Tactorium2.so --bars 16 --at 8:tempo=140 --at 16:stop ") +
              (plotSupported() ? "--plot out.png" : "--wav out.wav") + "\n" +
              "  minihost render Tactorium2.so --bars 64 --script scene.txt --events - | head\n"
              "A script holds one change a line, as --at takes it (8:tempo=140), # to the end of a "
              "line a comment. Progress is shown on standard error when it is a terminal.\n");
}

// Settles what depends on minihost's own streams, the output names and whether to show progress,
// before runChecked starts the work. The names are changed in place, so the checks in runRender
// already see `-` for standard output.
int RenderCommand::run(Isolation isolation, std::ostream& out, std::ostream& err) {
    for (std::string* output :
         {&render.settings.wav, &render.settings.events, &render.settings.plot}) {
        readStandardOutputName(*output);
    }
    render.progress = showsProgress(err);
    return runChecked(
        isolation, render.timeout, [&] { return runRender(render, out, err); },
        [&](const ChildCrash& crash) { return reportRenderCrash(render, crash, err); }, out, err);
}

// Goes from what needs no plug-in to what does: settings, schedule and planned length are checked
// first, then the outputs are reserved, and only then is the plug-in loaded. What the user typed
// wrongly gives exitUsageError, even a divide that can only be judged once the plug-in is loaded;
// outputs or a plug-in that fail give exitFailedRun. A new check belongs as early in this order as
// its data allows.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    std::string error;
    const RenderSettings& settings = options.settings;
    // The first check that fails fills error and the || skips the others, so one reason is
    // reported.
    if (!distinctOutputs(settings, error) || !outputsApartFromInputs(options, error) ||
        !checkSettings(settings, error)) {
        err << "minihost render: " << error << '\n';
        return exitUsageError;
    }
    Schedule schedule;
    if (!readSchedule(options, schedule, error)) {
        err << "minihost render: " << error << '\n';
        return exitUsageError;
    }
    const TransportPlan plan =
        planTransport(settings.timeline(), settings.divide, schedule, settings.length());
    // checkSettings limits --seconds, but a length in bars becomes a time only through the tempo
    // and its changes: 16 bars are 64 beats, which last 32 s at 120 beats per minute and 64 s at
    // 60. The limit is therefore tested again on the planned samples.
    const double planned = static_cast<double>(plan.samples) / settings.timeline().getSampleRate();
    if (planned > maxSeconds) {
        err << "minihost render: the render would last " << formatFixed(planned, 0)
            << " s; a render lasts at most " << formatDouble(maxSeconds) << " s\n";
        return exitUsageError;
    }
    // The outputs are opened, in the folder and with the file mode minihost was started with,
    // before any of the plug-in runs, which may change either.
    RenderOutputs outputs(settings, out);
    if (!outputs.reserve(error)) {
        err << "minihost render: " << error << '\n';
        return exitFailedRun;
    }
    // Held by pointer so that it can be destroyed before the summary is printed, not at the end of
    // the function.
    auto plugin = std::make_unique<LoadedPlugin>();
    noteChildTask(ChildTask::Loading);
    if (!loadPlugin(options.plugin, *plugin, error)) {
        err << "minihost render: " << error << '\n';
        return exitFailedRun;
    }
    // The choices of this input are what the divides are checked against below; a null pointer
    // means the module has no such input, and the run cannot go on.
    const PinDescription* divider = plugin->module.enumeratedInput();
    if (divider == nullptr) {
        err << "minihost render: " << options.plugin << " declares no enumerated input\n";
        return exitFailedRun;
    }
    if (plugin->module.audioOutputs().empty()) {
        err << "minihost render: " << options.plugin << " declares no audio output\n";
        return exitFailedRun;
    }
    // Each divide named by what asked for it: --divide, or the change's own text.
    std::vector<std::pair<std::string, std::int32_t>> divides{
        {"--divide " + std::to_string(settings.divide), settings.divide}};
    for (const ScheduledChange& change : schedule.getChanges()) {
        if (change.kind == ScheduledChange::Kind::Divide) {
            divides.emplace_back(change.text, static_cast<std::int32_t>(change.value));
        }
    }
    // All divides are checked before the renderer is built. With `-d 8 --at 16:divide=3` the list
    // holds 8 and 3; on a pin offering 1, 2, 4 and 8, the 3 is refused here rather than when the
    // render comes to beat 16.
    for (const auto& [source, divide] : divides) {
        if (!divideOffered(*divider, divide)) {
            err << "minihost render: " << source << ": divide " << divide << " is not offered by \""
                << divider->name << "\" (" << offeredDivides(*divider) << ")\n";
            return exitUsageError;
        }
    }
    // The renderer is given the loaded plug-in and the outputs, so both must outlive it. It is
    // held by pointer so that it can be destroyed ahead of the plug-in.
    auto renderer = std::make_unique<Renderer>(settings, *plugin, *divider, plan, outputs);
    // With --quiet the warnings, and whatever openFiles notes, go into a stream that is never
    // printed. Errors are written to err directly and still appear.
    std::ostringstream ignored;
    std::ostream& notes = options.quiet ? ignored : err;
    for (const std::string& warning : plan.warnings()) {
        notes << "minihost render: warning: " << warning << '\n';
    }
    Progress progress(err, options.progress && !options.quiet, "minihost render: ");
    noteChildTask(ChildTask::Running, "render");
    // run is called only if openFiles succeeded; either one leaves its reason in error.
    if (!renderer->openFiles(error, notes) || !renderer->run(progress, error)) {
        // Progress is shown on err as well, so it is finished before the message is written there.
        progress.finish();
        err << "minihost render: " << error << '\n';
        return exitFailedRun;
    }
    progress.finish();
    // Taken while the renderer still exists, as a value of its own that can be printed after the
    // renderer and the plug-in are gone.
    const RenderSummary summary = renderer->summary();
    // The plug-in is unloaded before the summary is printed and the files are put in place: a
    // plug-in that fails there fails the run.
    noteChildTask(ChildTask::Unloading);
    // The renderer was built on *plugin, so it must go first; the other order would leave it with
    // a destroyed plug-in.
    renderer.reset();
    plugin.reset();
    // Tested after the unloading, so that a quiet run fails just the same when the plug-in crashes
    // there.
    if (options.quiet) {
        return exitSuccess;
    }
    // When an output is sent to standard output, as with `--events - | head`, the summary moves to
    // standard error, so that its lines do not mix with the data.
    std::ostream& summaryOut = outputs.writesStandardOutput() ? err : out;
    if (options.json) {
        printSummaryJson(summary, summaryOut);
    } else {
        printSummaryText(summary, summaryOut);
    }
    return exitSuccess;
}

// Runs as runChecked's crash callback, in place of the messages runRender could no longer give. It
// uses the options and the crash record alone, and answers with the same status as a run that
// failed without crashing.
int reportRenderCrash(const RenderOptions& options, const ChildCrash& crash, std::ostream& err) {
    err << "minihost render: " << crashText(options.plugin, crash) << '\n';
    return exitFailedRun;
}

} // namespace tactorium::minihost
