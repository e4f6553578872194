// minihost's command line: the commands describe, render and validate, each of which adds its
// own options (command.h); the line is read here and handed to the command it names.
#pragma once

#include "tools/minihost/process/isolated_run.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace tactorium::minihost {

// Runs one command line (without the program name). Errors are one line on `err`; the
// result is the exit status. With Isolation::ChildProcess, describe and validate load and run
// the plug-in in a child process (see isolated_run.h); only minihost's main asks for that.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   Isolation isolation = Isolation::InProcess);

} // namespace tactorium::minihost
