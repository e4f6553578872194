/*
 * Loads a plug-in and prints what its module says about itself: the identity texts, if it answers
 * for them, and then a table with one row for each pin. A failed load is one line on the error
 * stream and a failed run. The loaded plug-in is a local variable, so it is let go when the
 * function returns, after the text has been flushed.
 */
#include "tools/minihost/cli/describe_command.h"

#include "tools/minihost/host/loaded_plugin.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/isolated_run.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace tactorium::minihost {

int runDescribe(const std::string& plugin, std::ostream& out, std::ostream& err) {
    LoadedPlugin loaded;
    std::string error;
    // Noted before the load begins, so that the note already stands if the plug-in crashes in it.
    noteChildTask(ChildTask::Loading);
    if (!loadPlugin(plugin, loaded, error)) {
        err << "minihost describe: " << error << '\n';
        return exitFailedRun;
    }
    const ModuleDescription& module = loaded.module;
    if (module.answered) {
        out << "name        " << module.name << '\n';
        out << "identifier  " << module.identifier << '\n';
        out << "credit      " << module.credit << '\n';
    } else {
        out << "(the module does not describe itself)\n";
    }
    // Starts at the length of the heading "name". A longest pin name of 12 makes the column 14
    // wide, two of them the gap.
    std::size_t nameWidth = 4;
    for (const PinDescription& pin : module.pins) {
        nameWidth = std::max(nameWidth, pin.name.size());
    }
    out << '\n'
        << "pin  " << std::left << std::setw(static_cast<int>(nameWidth) + 2) << "name"
        << std::setw(11) << "direction" << std::setw(8) << "type"
        << "default  choices\n";
    for (const PinDescription& pin : module.pins) {
        // The widths repeat those of the heading: 5 for the pin, 11, 8, then 9 for "default" and
        // its gap. setw holds for one item only, so each column sets its own; a dash stands for a
        // default or choices the pin does not have.
        out << std::left << std::setw(5) << pin.index << std::setw(static_cast<int>(nameWidth) + 2)
            << pin.name << std::setw(11) << directionName(pin.direction) << std::setw(8)
            << dataTypeName(pin.dataType) << std::setw(9)
            << (pin.hasDefault ? pin.defaultValue : "-") << (pin.hasTypeExtra ? pin.typeExtra : "-")
            << '\n';
    }
    // The description is out before the module is closed and the file unloaded, which may
    // crash as well.
    out.flush();
    noteChildTask(ChildTask::Unloading);
    return exitSuccess;
}

int reportDescribeCrash(const std::string& plugin, const ChildCrash& crash, std::ostream& err) {
    err << "minihost describe: " << crashText(plugin, crash) << '\n';
    return exitFailedRun;
}

} // namespace tactorium::minihost
