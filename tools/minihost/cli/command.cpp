#include "tools/minihost/cli/command.h"

#include "tools/minihost/output/output_file.h"
#include "tools/minihost/output/progress.h"
#include "tools/minihost/output/standard_output.h"
#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/process/partial_files.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <ostream>

namespace tactorium::minihost {

namespace {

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

} // namespace

Command::Command(CLI::App& line, const std::string& name, const std::string& summary)
    : name(name), subcommand(line.add_subcommand(name, summary)) {}

const std::string& Command::getName() const {
    return name;
}

bool Command::chosen() const {
    return subcommand->parsed();
}

CLI::App& Command::options() const {
    return *subcommand;
}

void Command::setFooter(const std::string& examples) {
    subcommand->footer(examples + "\n" + exitStatusHelp);
}

int Command::runChecked(Isolation isolation, double timeoutSeconds,
                        const std::function<int()>& command,
                        const std::function<int(const ChildCrash&)>& onCrash, std::ostream& out,
                        std::ostream& err) const {
    const std::string who = "minihost " + name;
    return runIsolated(
        isolation, timeoutSeconds, [&] { return endCommand(command(), who, out, err); }, onCrash,
        who, out, err);
}

void Command::readStandardOutputName(std::string& output) {
    if (!output.empty() && namesStandardOutput(output)) {
        output = "-";
    }
}

bool Command::showsProgress(const std::ostream& err) {
    return &err == &std::cerr && standardErrorIsTerminal();
}

} // namespace tactorium::minihost
