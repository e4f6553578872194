/*
 * Loads a plug-in and prints what its module says of itself: the identity texts, then a pin table
 * whose name column fits the longest name. The parsed options stay in the command object; run
 * hands runChecked two callbacks, runDescribe for the work and reportDescribeCrash for a crash.
 * Both write to the same error stream, and a failed load and a crash give the same exit status.
 * runDescribe notes which stage it is in, Loading first and Unloading last, before that stage
 * begins.
 */
#include "tools/minihost/cli/describe_command.h"

#include "tools/minihost/cli/option_values.h"
#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/text/shown_text.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace tactorium::minihost {

DescribeCommand::DescribeCommand(CLI::App& line)
    : Command(line, "describe", "Print the module's identity texts and its pin table"),
      timeout(checkTimeout) {
    // The option is bound to the member and parsing fills it, so this object must stay in place
    // until the line has been read.
    options().add_option("PLUGIN", plugin, "The plug-in file (.so or .dll)")->required();
    // capture_default_str reads the bound variable at this point, so timeout must hold
    // checkTimeout before the constructor's body starts.
    options()
        .add_option("--timeout", timeout,
                    "Stop a plug-in that does not answer for this many seconds")
        ->check(positiveSeconds())
        ->capture_default_str();
    setFooter("Example:\n  minihost describe build/native/Tactorium2.so\n");
}

int DescribeCommand::run(Isolation isolation, std::ostream& out, std::ostream& err) {
    return runChecked(
        isolation, timeout, [&] { return runDescribe(plugin, out, err); },
        [&](const ChildCrash& crash) { return reportDescribeCrash(plugin, crash, err); }, out, err);
}

int runDescribe(const std::string& plugin, std::ostream& out, std::ostream& err) {
    LoadedPlugin loaded;
    std::string error;
    // Noted before the call, so that Loading is the task on record while the plug-in's code first
    // runs.
    noteChildTask(ChildTask::Loading);
    if (!loadPlugin(plugin, loaded, error)) {
        err << "minihost describe: " << error << '\n';
        return exitFailedRun;
    }
    const ModuleDescription& module = loaded.module;
    // The module's texts as they can be shown: a control character in one must not reach the
    // terminal, nor a newline begin a line of describe's own.
    const auto shown = [](const std::string& text) { return shownText(text, describedTextLimit); };
    if (module.answered) {
        out << "name        " << shown(module.name) << '\n';
        out << "identifier  " << shown(module.identifier) << '\n';
        out << "credit      " << shown(module.credit) << '\n';
    } else {
        out << "(the module does not describe itself)\n";
    }
    // Starts at 4, the length of the heading "name". Names are measured as shown, since shownText
    // may change their length; a longest name of 12 makes a column of 14.
    std::size_t nameWidth = 4;
    for (const PinDescription& pin : module.pins) {
        nameWidth = std::max(nameWidth, shown(pin.name).size());
    }
    out << '\n'
        << "pin  " << std::left << std::setw(static_cast<int>(nameWidth) + 2) << "name"
        << std::setw(11) << "direction" << std::setw(8) << "type"
        << "default  choices\n";
    for (const PinDescription& pin : module.pins) {
        // setw holds for one item only, so it is given again before each column. The widths 5 and
        // 9 match the headings "pin  " and "default  "; a longer default pushes its choices to the
        // right.
        out << std::left << std::setw(5) << pin.index << std::setw(static_cast<int>(nameWidth) + 2)
            << shown(pin.name) << std::setw(11) << directionName(pin.direction) << std::setw(8)
            << dataTypeName(pin.dataType) << std::setw(9)
            << (pin.hasDefault ? shown(pin.defaultValue) : "-")
            << (pin.hasTypeExtra ? shown(pin.typeExtra) : "-") << '\n';
    }
    // The description is out before the module is closed and the file unloaded, which may
    // crash as well.
    out.flush();
    // loaded is destroyed as the function returns, so the note has to come before the return.
    noteChildTask(ChildTask::Unloading);
    return exitSuccess;
}

int reportDescribeCrash(const std::string& plugin, const ChildCrash& crash, std::ostream& err) {
    err << "minihost describe: " << crashText(plugin, crash) << '\n';
    return exitFailedRun;
}

} // namespace tactorium::minihost
