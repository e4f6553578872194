// minihost's command line: describe, render and validate, each with its own --help.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace minihost {

// Runs one command line (without the program name). Errors are one line on `err`; the
// result is the exit status.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace minihost
