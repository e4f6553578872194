#include "tools/minihost/cli/validate_command.h"

#include "tools/minihost/cli/option_values.h"
#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/output/output_file.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/battery_run.h"
#include "tools/minihost/validate/validation_report.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iomanip>
#include <locale>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

namespace tactorium::minihost {

namespace {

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

bool writeReport(const ValidateOptions& options, const ValidationReport& report, int seeds,
                 OutputFile& file, std::string& error) {
    // In the classic locale, whatever the plug-in made the global one: a seed is 1234567,
    // not 1.234.567.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (options.reportFormat == ReportFormat::Json) {
        report.writeJson(text, options.plugin, options.seed, seeds);
    } else {
        report.writeJUnit(text, options.plugin);
    }
    const std::string bytes = text.str();
    file.write(bytes.data(), bytes.size());
    return file.finish(error) && file.commit(error);
}

// The listing moves to standard error when the report takes standard output, however it is
// named (`-`, /dev/stdout, the file the shell sent it to).
bool reportOnStandardOutput(const ValidateOptions& options) {
    // An empty name means no report was asked for, so it is ruled out before the name is compared
    // with standard output.
    return !options.report.empty() && namesStandardOutput(options.report);
}

// A typed --repeat wins at every level: `--repeat 3` gives 3 even at Full. Full without it gives
// fullSeeds, and other levels fall back to the default of 1.
int seedCount(const ValidateOptions& options) {
    return options.level == Strictness::Full && !options.repeatGiven ? fullSeeds : options.repeat;
}

// The results of a run, as a child leaves them for minihost in case it dies while the plug-in
// is unloaded: a line a check, its fields apart by a unit separator, which no reason holds.
constexpr char fieldSeparator = '\x1f';

std::string resultsText(const ValidationReport& report) {
    std::string text;
    for (const CheckResult& result : report.getResults()) {
        text += result.name + fieldSeparator + std::to_string(static_cast<int>(result.verdict)) +
                fieldSeparator + std::to_string(result.seed) + fieldSeparator +
                (result.worse ? formatDouble(*result.worse) : std::string()) + fieldSeparator +
                result.reason + '\n';
    }
    return text;
}

ValidationReport resultsFrom(const std::string& text) {
    ValidationReport report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t end = line.find(fieldSeparator, start);
            if (end == std::string::npos) {
                break;
            }
            fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        const auto verdict = fields.size() == 4 ? parseInteger(fields[1]) : std::nullopt;
        std::uint64_t seed = 0;
        if (!verdict ||
            std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), seed).ec !=
                std::errc()) {
            continue;
        }
        CheckResult result(fields[0], static_cast<Verdict>(*verdict), line.substr(start), seed);
        if (!fields[3].empty()) {
            result.worse = parseDouble(fields[3]);
        }
        report.add(result);
    }
    return report;
}

// A run that ends at a failure, with nothing else known but the results before it: the plug-in
// could not be loaded, or it crashed. `replayed` adds the command that runs the failed check
// again; `reportFile` is null when there is no report file to write.
int endAtFailure(const ValidateOptions& options, ValidationReport report,
                 const CheckResult& failure, bool replayed, const std::string& error,
                 OutputFile* reportFile, std::ostream& out, std::ostream& err) {
    const int seeds = seedCount(options);
    std::ostream& listing = reportOnStandardOutput(options) ? err : out;
    ValidationReport failed;
    failed.add(failure);
    failed.print(listing, seeds);
    report.add(failure);
    if (replayed) {
        listing << "replay: " << report.replayCommand(failure, options.plugin) << '\n';
    }
    if (!options.quiet) {
        listing << report.tally() << '\n';
    }
    err << "minihost validate: " << error << '\n';
    if (reportFile != nullptr) {
        std::string reportError;
        if (!writeReport(options, report, seeds, *reportFile, reportError)) {
            err << "minihost validate: " << reportError << '\n';
        }
    }
    return exitFailedRun;
}

} // namespace

ValidateCommand::ValidateCommand(CLI::App& line)
    : Command(line, "validate", "Run the battery of checks on the plug-in") {
    CLI::App& command = options();
    command.add_option("PLUGIN", validate.plugin,
                       "The plug-in file (.so or .dll); not needed with --list");
    command.add_option("--seed", validate.seed, "Seed of the random cases")
        ->check(CLI::Validator(wholeSeed, ""))
        ->capture_default_str();
    repeat = command
                 .add_option("--repeat", validate.repeat,
                             "Runs of the random cases, with seeds SEED, SEED+1, ...")
                 ->check(wholeNumber())
                 ->capture_default_str();
    command.add_flag("--list", validate.list,
                     "List every check with one line on what it proves, and stop");
    command
        .add_option("--only", validate.only,
                    "Run only these checks or groups (repeatable, or comma-separated)")
        ->delimiter(',');
    command
        .add_option("--skip", validate.skip,
                    "Leave out these checks or groups (repeatable, or comma-separated)")
        ->delimiter(',');
    std::map<std::string, Strictness> levels;
    for (const StrictnessName& entry : strictnessNames) {
        levels.emplace(entry.name, entry.level);
    }
    command
        .add_option("--level", validate.level,
                    "smoke: a few quick checks on one seed; standard: every check on one seed; "
                    "full: every check on " +
                        std::to_string(fullSeeds) + " seeds (unless --repeat is given)")
        ->transform(namedChoice(levels))
        ->type_name("LEVEL")
        ->default_str("standard");
    reportFormat = command
                       .add_option("--report-format", validate.reportFormat,
                                   "junit or json (default: json for a FILE ending in .json)")
                       ->transform(namedChoice(std::map<std::string, ReportFormat>{
                           {"junit", ReportFormat::JUnit}, {"json", ReportFormat::Json}}))
                       ->type_name("FORMAT");
    command
        .add_option("--report", validate.report,
                    "Also write the results to FILE for CI, JUnit XML or JSON (- for standard "
                    "output)")
        ->check(outputFile());
    command.add_flag("--force", validate.force, "Replace a read-only report file");
    validate.timeout = checkTimeout;
    command
        .add_option("--timeout", validate.timeout,
                    "Stop a plug-in that does not finish a check for this many seconds")
        ->check(positiveSeconds())
        ->capture_default_str();
    command.add_flag("-q,--quiet", validate.quiet,
                     "Print only the failing checks and the commands that replay them");
    setFooter("Examples:\n"
              "  minihost validate --list\n"
              "  minihost validate Tactorium2.so --level smoke\n"
              "  minihost validate Tactorium2.so --only transport --skip transport.loop\n"
              "  minihost validate Tactorium2.so --level full --report validate.xml -q\n"
              "A failing check is followed by the command that replays it alone.\n");
}

int ValidateCommand::run(Isolation isolation, std::ostream& out, std::ostream& err) {
    readStandardOutputName(validate.report);
    validate.repeatGiven = repeat->count() > 0;
    if (reportFormat->count() == 0 && endsWithJson(validate.report)) {
        validate.reportFormat = ReportFormat::Json;
    }
    validate.progress = showsProgress(err);
    return runChecked(
        isolation, validate.timeout, [&] { return runValidate(validate, out, err); },
        [&](const ChildCrash& crash) { return reportValidateCrash(validate, crash, out, err); },
        out, err);
}

void listChecks(std::ostream& out) {
    // The first pass finds the longest name so that the second can align the descriptions. With a
    // longest name of 11 characters the column is 13 wide, which leaves at least two spaces after
    // every name.
    std::size_t width = 0;
    for (const CheckInfo& info : checkCatalog()) {
        width = std::max(width, std::string(info.name).size());
    }
    for (const CheckInfo& info : checkCatalog()) {
        // std::left stays set on the stream, unlike std::setw, so std::right puts the alignment
        // back for whatever the caller prints next.
        out << std::left << std::setw(static_cast<int>(width) + 2) << info.name << std::right
            << info.proves << (info.smoke ? "  [smoke]" : "") << '\n';
    }
}

int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err) {
    if (options.list) {
        listChecks(out);
        return exitSuccess;
    }
    if (options.plugin.empty()) {
        err << "minihost validate: PLUGIN is required\n";
        return exitUsageError;
    }
    if (options.repeat < 1 || options.repeat > maxRepeat) {
        err << "minihost validate: --repeat must be from 1 to " << maxRepeat << '\n';
        return exitUsageError;
    }
    CheckSelection selection;
    std::string error;
    if (!selection.choose(options.level, options.only, options.skip, error)) {
        err << "minihost validate: " << error << '\n';
        return exitUsageError;
    }
    const int seeds = seedCount(options);
    if (!options.report.empty() && readsSameFile(options.report, options.plugin)) {
        err << "minihost validate: --report names the plug-in file, " << options.report << '\n';
        return exitUsageError;
    }
    // The report file is opened first, so that one that cannot be written is known at once, and
    // in the folder and with the file mode minihost was started with, which the plug-in may
    // change.
    OutputFile reportFile(options.report, &out, options.force);
    if (!options.report.empty() && !reportFile.open(error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    std::ostringstream ignored;
    std::ostream& listing = reportOnStandardOutput(options) ? err : out;
    std::ostream& header = options.quiet ? ignored : listing;

    auto plugin = std::make_unique<LoadedPlugin>();
    ValidationReport report;
    noteChildTask(ChildTask::Loading);
    if (!loadPlugin(options.plugin, *plugin, error)) {
        return endAtFailure(options, {}, {"load.export", Verdict::Fail, error, options.seed}, false,
                            error, options.report.empty() ? nullptr : &reportFile, out, err);
    }
    if (selection.selected("load.export")) {
        report.add({"load.export", Verdict::Pass, "main found in " + options.plugin, options.seed});
    }
    header << "minihost validate " << options.plugin << " --seed " << options.seed << " --repeat "
           << seeds << " --level " << levelName(options.level);
    for (const std::string& only : options.only) {
        header << " --only " << only;
    }
    for (const std::string& skip : options.skip) {
        header << " --skip " << skip;
    }
    header << '\n';
    // Out before the checks, any of which may crash.
    header.flush();
    {
        FaultLog faults;
        Battery battery =
            batteryFor(plugin->library.getEntry(), plugin->module, faults, options.seed);
        plugin->instance.reset();
        Progress progress(err, options.progress && !options.quiet && seeds > 1,
                          "minihost validate: ");
        runBattery(battery, seeds, selection, report, progress);
    }
    report.print(listing, seeds, options.quiet);
    for (const CheckResult& result : report.getResults()) {
        if (result.verdict == Verdict::Fail) {
            listing << "replay: " << report.replayCommand(result, options.plugin) << '\n';
        }
    }
    // The results are out before the file is unloaded, which may fail as well; the tally and
    // the report come once it is, and hold that failure if it comes.
    listing.flush();
    noteChildResults(resultsText(report));
    noteChildTask(ChildTask::Unloading);
    plugin.reset();
    if (!options.quiet) {
        listing << report.tally() << '\n';
    }
    if (!options.report.empty() && !writeReport(options, report, seeds, reportFile, error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    return report.failed() ? exitFailedRun : exitSuccess;
}

int reportValidateCrash(const ValidateOptions& options, const ChildCrash& crash, std::ostream& out,
                        std::ostream& err) {
    const std::string error = crashText(options.plugin, crash);
    // The child's report file, if it had begun one, is replaced by this one.
    OutputFile reportFile(options.report, &out, options.force);
    OutputFile* written = nullptr;
    if (!options.report.empty()) {
        std::string openError;
        if (reportFile.open(openError)) {
            written = &reportFile;
        } else {
            err << "minihost validate: " << openError << '\n';
        }
    }
    if (crash.task == ChildTask::Unloading) {
        return endAtFailure(options, resultsFrom(crash.results),
                            {unloadCheck, Verdict::Fail, crashReason(crash), options.seed}, false,
                            error, written, out, err);
    }
    if (crash.task == ChildTask::Running) {
        return endAtFailure(options, {},
                            {crash.step, Verdict::Fail, crashReason(crash), crash.seed}, true,
                            error, written, out, err);
    }
    return endAtFailure(options, {}, {"load.export", Verdict::Fail, error, options.seed}, false,
                        error, written, out, err);
}

} // namespace tactorium::minihost
