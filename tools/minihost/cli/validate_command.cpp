#include "tools/minihost/cli/validate_command.h"

#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/output/output_file.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/battery_run.h"
#include "tools/minihost/validate/validation_report.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace tactorium::minihost {

namespace {

bool writeReport(const ValidateOptions& options, const ValidationReport& report, int seeds,
                 OutputFile& file, std::string& error) {
    std::ostringstream text;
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
    return !options.report.empty() && namesStandardOutput(options.report);
}

int seedCount(const ValidateOptions& options) {
    return options.level == Strictness::Full && !options.repeatGiven ? fullSeeds : options.repeat;
}

// A run that ends at one failure, with nothing else known: the plug-in could not be loaded, or
// it crashed. `replayed` adds the command that runs the failed check again; `reportFile` is
// null when there is no report file to write.
int endAtFailure(const ValidateOptions& options, const CheckResult& failure, bool replayed,
                 const std::string& error, OutputFile* reportFile, std::ostream& out,
                 std::ostream& err) {
    const int seeds = seedCount(options);
    std::ostream& listing = reportOnStandardOutput(options) ? err : out;
    ValidationReport report;
    report.add(failure);
    report.print(listing, seeds);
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

void listChecks(std::ostream& out) {
    std::size_t width = 0;
    for (const CheckInfo& info : checkCatalog()) {
        width = std::max(width, std::string(info.name).size());
    }
    for (const CheckInfo& info : checkCatalog()) {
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
    // The report file is opened first, so that one that cannot be written is known at once.
    OutputFile reportFile(options.report, &out, options.force);
    if (!options.report.empty() && !reportFile.open(error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    std::ostringstream ignored;
    std::ostream& listing = reportOnStandardOutput(options) ? err : out;
    std::ostream& header = options.quiet ? ignored : listing;

    LoadedPlugin plugin;
    ValidationReport report;
    noteChildTask(ChildTask::Loading);
    if (!loadPlugin(options.plugin, plugin, error)) {
        return endAtFailure(options, {"load.export", Verdict::Fail, error, options.seed}, false,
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
    FaultLog faults;
    Battery battery = batteryFor(plugin.library.getEntry(), plugin.module, faults, options.seed);
    plugin.instance.reset();

    Progress progress(err, options.progress && !options.quiet && seeds > 1, "minihost validate: ");
    runBattery(battery, seeds, selection, report, progress);
    report.print(listing, seeds, options.quiet);
    for (const CheckResult& result : report.getResults()) {
        if (result.verdict == Verdict::Fail) {
            listing << "replay: " << report.replayCommand(result, options.plugin) << '\n';
        }
    }
    if (!options.quiet) {
        listing << report.tally() << '\n';
    }
    // The results are out before the file is unloaded, which may crash as well.
    listing.flush();
    noteChildTask(ChildTask::Unloading);
    if (!options.report.empty() && !writeReport(options, report, seeds, reportFile, error)) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
    return report.failed() ? exitFailedRun : exitSuccess;
}

int reportValidateCrash(const ValidateOptions& options, const ChildCrash& crash, std::ostream& out,
                        std::ostream& err) {
    const std::string error = crashText(options.plugin, crash);
    if (crash.task == ChildTask::Unloading) {
        err << "minihost validate: " << error << '\n';
        return exitFailedRun;
    }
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
    if (crash.task == ChildTask::Running) {
        return endAtFailure(options, {crash.step, Verdict::Fail, crashReason(crash), crash.seed},
                            true, error, written, out, err);
    }
    return endAtFailure(options, {"load.export", Verdict::Fail, error, options.seed}, false, error,
                        written, out, err);
}

} // namespace tactorium::minihost
