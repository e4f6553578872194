#include "tools/minihost/cli/command_line.h"

#include "tools/minihost/cli/describe_command.h"
#include "tools/minihost/cli/render_command.h"
#include "tools/minihost/cli/validate_command.h"
#include "tools/minihost/output/output_file.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/output/standard_output.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/partial_files.h"
#include "tools/minihost/render/plot_file.h"
#include "tools/minihost/text/file_name.h"
#include "tools/minihost/text/number_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <system_error>

namespace tactorium::minihost {

namespace {

// CLI11's texts may span lines; an error here is one line.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// CLI11 lists unexpected arguments last first; a user reads them in the order typed.
std::string unexpectedArguments(const CLI::App& app) {
    const std::vector<std::string> extras = app.remaining(true);
    std::string text = extras.size() > 1 ? "The following arguments were not expected:"
                                         : "The following argument was not expected:";
    for (const std::string& extra : extras) {
        text += " " + extra;
    }
    return text;
}

// One of a few words, in any case, turned into the number of its enumerator for the option to
// read. CLI11's own transformer would show its table in the help and the error, and take the
// numbers too.
template <typename Enum> CLI::Validator namedChoice(const std::map<std::string, Enum>& choices) {
    std::string words;
    for (const auto& [word, value] : choices) {
        words += (words.empty() ? "" : ", ") + word;
    }
    return CLI::Validator(
        [choices, words](std::string& text) {
            std::string lowered = text;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto found = choices.find(lowered);
            if (found == choices.end()) {
                return "must be one of " + words + ", not '" + text + "'";
            }
            text = std::to_string(static_cast<int>(found->second));
            return std::string();
        },
        "");
}

// CLI11 wraps a negative or oversized count into the unsigned range; a seed must be typed
// as the number it is.
std::string wholeSeed(std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) {
        return "must be a whole number from 0 to 18446744073709551615";
    }
    return "";
}

// Numbers are typed in decimal, as the help shows them: CLI11 would also take hex (0x10 for
// 16) and an empty value (for 0, or the default).
std::string decimalNumber(std::string& text) {
    if (text.empty()) {
        return "needs a number";
    }
    return parseDouble(text) ? "" : "must be a decimal number";
}

std::string wholeNumber(std::string& text) {
    if (text.empty()) {
        return "needs a number";
    }
    return parseInteger(text) ? "" : "must be a whole decimal number";
}

// A limit in seconds: above 0, and finite.
std::string positiveSeconds(std::string& text) {
    if (text.empty()) {
        return "needs a number";
    }
    const auto value = parseDouble(text);
    if (!value || !(*value > 0.0)) {
        return "must be a number of seconds above 0";
    }
    return "";
}

// How long a plug-in run in a child may go without a step before it is stopped: a check, or
// describe's loading, takes a moment; a render has no limit unless one is given.
constexpr double checkTimeout = 60.0;

// An output is checked before the render, which may run long, rather than at its end.
std::string outputFile(std::string& text) {
    std::error_code code;
    if (text.empty()) {
        return "needs a file name";
    }
    if (std::filesystem::is_directory(filePath(text), code)) {
        return text + " is a directory";
    }
    return "";
}

// A report named FILE.json, in any case (r.JSON too), is written as JSON.
bool endsWithJson(const std::string& name) {
    constexpr std::string_view suffix = ".json";
    if (name.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

const char* const commandNames[] = {"describe", "render", "validate"};

// CLI11 reads a word that names no command as a stray positional and then says only that a
// command is required; the user typed a command, so the message names it.
std::string unknownCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return "a command is required: describe, render or validate (see minihost --help)";
    }
    const std::string& first = arguments.front();
    if (first.empty() || first.front() == '-') {
        return "";
    }
    for (const char* name : commandNames) {
        if (first == name) {
            return "";
        }
    }
    return "unknown command '" + first + "' (describe, render or validate; see minihost --help)";
}

// A command's end: what it printed is out and its write checked before any of its files is put
// in place, so that a run whose standard output was lost replaces nothing.
int endCommand(int status, const std::string& who, std::ostream& out, std::ostream& err) {
    out.flush();
    if (!out) {
        const int reason = streamError(out);
        discardPartialFiles();
        // A command that failed has said why, and a lost output may be the reason it gave.
        if (status == exitSuccess) {
            err << who << ": cannot write standard output"
                << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string())
                << '\n';
        }
        return exitFailedRun;
    }
    return status;
}

constexpr char exitStatusHelp[] =
    "Exit status: 0 when the command did what was asked (validate: no check failed), 1 when the "
    "run failed (the plug-in could not be loaded, crashed, ended the process or hung, a check "
    "failed, an output or standard output could not be written), 2 for a usage error (an "
    "unknown command or option, a value outside its range).";

} // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   Isolation isolation) {
    CLI::App app{"minihost: a command-line host that loads, renders and validates a plug-in",
                 "minihost"};
    // A path such as /home/me/Tactorium2.dll is a file name, not an option, in every build;
    // the subcommands inherit this when they are added.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("minihost ") + MINIHOST_VERSION);
    app.footer(exitStatusHelp);

    std::string describePlugin;
    CLI::App* describe =
        app.add_subcommand("describe", "Print the module's identity texts and its pin table");
    describe->add_option("PLUGIN", describePlugin, "The plug-in file (.so or .dll)")->required();
    double describeTimeout = checkTimeout;
    const CLI::Validator seconds(positiveSeconds, "SECONDS");
    describe
        ->add_option("--timeout", describeTimeout,
                     "Stop a plug-in that does not answer for this many seconds")
        ->check(seconds)
        ->capture_default_str();

    const CLI::Validator decimal(decimalNumber, "NUMBER");
    const CLI::Validator whole(wholeNumber, "N");
    RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand(
        "render", "Open an instance, run a simulated transport and write what the module makes");
    renderCommand->add_option("PLUGIN", render.plugin, "The plug-in file (.so or .dll)")
        ->required();
    renderCommand
        ->add_option("-r,--rate,--sample-rate", render.settings.rate,
                     "Sample rate in samples per second")
        ->check(decimal)
        ->capture_default_str();
    renderCommand
        ->add_option("-b,--block,--blocksize", render.settings.block, "Block size in samples")
        ->check(whole)
        ->capture_default_str();
    renderCommand->add_option("-t,--tempo", render.settings.tempo, "Tempo in beats per minute")
        ->check(decimal)
        ->capture_default_str();
    renderCommand
        ->add_option("-d,--divide", render.settings.divide, "\"Pulse Divide\": pulses per beat")
        ->check(whole)
        ->capture_default_str();
    renderCommand
        ->add_option("--start-beat", render.settings.startBeat, "Song position at the start")
        ->check(decimal)
        ->capture_default_str();
    CLI::Option* bars =
        renderCommand->add_option("--bars", render.settings.bars, "Length in bars of 4 beats")
            ->check(whole)
            ->capture_default_str();
    renderCommand
        ->add_option("--seconds", render.settings.seconds, "Length in seconds, instead of bars")
        ->check(decimal)
        ->excludes(bars);
    renderCommand->add_flag("--stopped", render.settings.stopped,
                            "Start with the transport stopped");
    renderCommand
        ->add_option("--at", render.at,
                     "A change during the render, BEAT:tempo=BPM, BEAT:divide=N, BEAT:stop, "
                     "BEAT:start or BEAT:jump=BEAT (repeatable)")
        ->allow_extra_args(false);
    renderCommand->add_option("--script", render.script,
                              "Changes from a file: one BEAT:CHANGE a line, # comments");
    const CLI::Validator writable(outputFile, "FILE");
    renderCommand
        ->add_option("--wav", render.settings.wav, "Write the outputs as a 32-bit float WAV")
        ->check(writable);
    renderCommand
        ->add_option("--events", render.settings.events,
                     "Write every level change and time request as CSV (- for standard output)")
        ->check(writable);
    // A build that draws no PNG does not offer --plot: the options stay out of its help (the
    // group "" hides them), and using them says why they are refused.
    const std::string plotGroup = plotSupported() ? "Options" : "";
    renderCommand
        ->add_option("--plot", render.settings.plot,
                     "Draw the outputs over the first bars (PNG; - for standard output)")
        ->check(writable)
        ->group(plotGroup);
    renderCommand->add_option("--plot-bars", render.settings.plotBars, "Bars shown by --plot")
        ->check(whole)
        ->capture_default_str()
        ->group(plotGroup);
    renderCommand->add_flag("--json", render.json, "Print the summary as JSON");
    renderCommand->add_flag("--force", render.settings.force, "Replace read-only output files");
    renderCommand
        ->add_option("--timeout", render.timeout,
                     "Stop a plug-in that does not return from a block for this many seconds "
                     "(default: no limit)")
        ->check(seconds);
    renderCommand->add_flag("-q,--quiet", render.quiet,
                            "Print errors only: no summary, no warnings, no progress");

    ValidateOptions validate;
    CLI::App* validateCommand =
        app.add_subcommand("validate", "Run the battery of checks on the plug-in");
    validateCommand->add_option("PLUGIN", validate.plugin,
                                "The plug-in file (.so or .dll); not needed with --list");
    validateCommand->add_option("--seed", validate.seed, "Seed of the random cases")
        ->check(CLI::Validator(wholeSeed, ""))
        ->capture_default_str();
    CLI::Option* repeat = validateCommand
                              ->add_option("--repeat", validate.repeat,
                                           "Runs of the random cases, with seeds SEED, SEED+1, ...")
                              ->check(whole)
                              ->capture_default_str();
    validateCommand->add_flag("--list", validate.list,
                              "List every check with one line on what it proves, and stop");
    validateCommand
        ->add_option("--only", validate.only,
                     "Run only these checks or groups (repeatable, or comma-separated)")
        ->delimiter(',');
    validateCommand
        ->add_option("--skip", validate.skip,
                     "Leave out these checks or groups (repeatable, or comma-separated)")
        ->delimiter(',');
    std::map<std::string, Strictness> levels;
    for (const StrictnessName& entry : strictnessNames) {
        levels.emplace(entry.name, entry.level);
    }
    validateCommand
        ->add_option("--level", validate.level,
                     "smoke: a few quick checks on one seed; standard: every check on one seed; "
                     "full: every check on " +
                         std::to_string(fullSeeds) + " seeds (unless --repeat is given)")
        ->transform(namedChoice(levels))
        ->type_name("LEVEL")
        ->default_str("standard");
    CLI::Option* reportFormat =
        validateCommand
            ->add_option("--report-format", validate.reportFormat,
                         "junit or json (default: json for a FILE ending in .json)")
            ->transform(namedChoice(std::map<std::string, ReportFormat>{
                {"junit", ReportFormat::JUnit}, {"json", ReportFormat::Json}}))
            ->type_name("FORMAT");
    validateCommand
        ->add_option("--report", validate.report,
                     "Also write the results to FILE for CI, JUnit XML or JSON (- for standard "
                     "output)")
        ->check(CLI::Validator(outputFile, "FILE"));
    validateCommand->add_flag("--force", validate.force, "Replace a read-only report file");
    validate.timeout = checkTimeout;
    validateCommand
        ->add_option("--timeout", validate.timeout,
                     "Stop a plug-in that does not finish a check for this many seconds")
        ->check(seconds)
        ->capture_default_str();
    validateCommand->add_flag("-q,--quiet", validate.quiet,
                              "Print only the failing checks and the commands that replay them");

    describe->footer(std::string("Example:\n  minihost describe build/native/Tactorium2.so\n\n") +
                     exitStatusHelp);
    renderCommand->footer(
        std::string(
            "Examples:\n"
            "  minihost render Tactorium2.so -r 48000 -b 333 -t 90 -d 8 --seconds 30 --json\n"
            "  minihost render Tactorium2.so --bars 16 --at 8:tempo=140 --at 16:stop " +
            std::string(plotSupported() ? "--plot out.png" : "--wav out.wav") + "\n" +
            "  minihost render Tactorium2.so --bars 64 --script scene.txt --events - | head\n"
            "A script holds one change a line, as --at takes it (8:tempo=140), # to the end of a "
            "line a comment. Progress is shown on standard error when it is a terminal.\n\n") +
        exitStatusHelp);
    validateCommand->footer(
        std::string("Examples:\n"
                    "  minihost validate --list\n"
                    "  minihost validate Tactorium2.so --level smoke\n"
                    "  minihost validate Tactorium2.so --only transport --skip transport.loop\n"
                    "  minihost validate Tactorium2.so --level full --report validate.xml -q\n"
                    "A failing check is followed by the command that replays it alone.\n\n") +
        exitStatusHelp);

    if (const std::string unknown = unknownCommand(arguments); !unknown.empty()) {
        err << "minihost: " << unknown << '\n';
        return exitUsageError;
    }
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return exitSuccess;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return exitSuccess;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return exitSuccess;
    } catch (const CLI::ExtrasError&) {
        err << "minihost: " << unexpectedArguments(app) << '\n';
        return exitUsageError;
    } catch (const CLI::ParseError& error) {
        err << "minihost: " << oneLine(error.what()) << '\n';
        return exitUsageError;
    }

    // A name for the file standard output is (/dev/stdout, where the shell sent it) is read
    // here, where descriptor 1 is still minihost's own: in the child that runs the plug-in, it
    // is the plug-in's.
    for (std::string* output :
         {&render.settings.wav, &render.settings.events, &render.settings.plot, &validate.report}) {
        if (!output->empty() && namesStandardOutput(*output)) {
            *output = "-";
        }
    }
    if (describe->parsed()) {
        const std::string who = "minihost describe";
        return runIsolated(
            isolation, describeTimeout,
            [&] { return endCommand(runDescribe(describePlugin, out, err), who, out, err); },
            [&](const ChildCrash& crash) {
                return reportDescribeCrash(describePlugin, crash, err);
            },
            who, out, err);
    }
    // Progress only for a person at a terminal, never into what a test or a script reads.
    const bool terminal = &err == &std::cerr && standardErrorIsTerminal();
    if (renderCommand->parsed()) {
        const std::string who = "minihost render";
        render.progress = terminal;
        return runIsolated(
            isolation, render.timeout,
            [&] { return endCommand(runRender(render, out, err), who, out, err); },
            [&](const ChildCrash& crash) { return reportRenderCrash(render, crash, err); }, who,
            out, err);
    }
    const std::string who = "minihost validate";
    validate.repeatGiven = repeat->count() > 0;
    if (reportFormat->count() == 0 && endsWithJson(validate.report)) {
        validate.reportFormat = ReportFormat::Json;
    }
    validate.progress = terminal;
    return runIsolated(
        isolation, validate.timeout,
        [&] { return endCommand(runValidate(validate, out, err), who, out, err); },
        [&](const ChildCrash& crash) { return reportValidateCrash(validate, crash, out, err); },
        who, out, err);
}

} // namespace tactorium::minihost
