// minihost's exit statuses, the same for every command, so that a script can tell a mistyped
// command line from a plug-in that failed.
#pragma once

namespace tactorium::minihost {

enum ExitStatus : int {
    exitSuccess = 0,    // the command did what was asked; validate: no check failed
    exitFailedRun = 1,  // the plug-in could not be loaded, crashed, ended the process or hung, a
                        // check failed, an output (standard output too) was not written
    exitUsageError = 2, // an unknown command or option, or a value outside its range
};

} // namespace tactorium::minihost
