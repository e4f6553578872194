// One of minihost's commands (describe, render, validate): it adds itself and its options to
// the command line, and runs once the line is read and names it. A new option is the command's
// own business: only the command's files change.
#pragma once

#include "tools/minihost/process/isolated_run.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace tactorium::minihost {

// The end of every --help: what minihost's exit statuses mean.
constexpr char exitStatusHelp[] =
    "Exit status: 0 when the command did what was asked (validate: no check failed), 1 when the "
    "run failed (the plug-in could not be loaded, crashed, ended the process or hung, a check "
    "failed, an output or standard output could not be written), 2 for a usage error (an "
    "unknown command or option, a value outside its range).";

class Command {
  public:
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() = default;

    const std::string& getName() const;
    // The command line that was read named this command.
    bool chosen() const;
    // Runs the command with the options the line gave it; the answer is the exit status. With
    // Isolation::ChildProcess, a command that loads the plug-in runs it in a child
    // (isolated_run.h).
    virtual int run(Isolation isolation, std::ostream& out, std::ostream& err) = 0;

  protected:
    // Adds the subcommand `name` to `line`, which has its settings already: a subcommand
    // inherits them when it is added.
    Command(CLI::App& line, const std::string& name, const std::string& summary);

    // Where the command adds its options.
    CLI::App& options() const;
    // The end of the command's --help: `examples` (ending in a newline), then the exit statuses.
    void setFooter(const std::string& examples);

    // Runs `command` through runIsolated, named "minihost NAME" in what is said; what it
    // printed is out and its write checked before any of its files is put in place.
    int runChecked(Isolation isolation, double timeoutSeconds, const std::function<int()>& command,
                   const std::function<int(const ChildCrash&)>& onCrash, std::ostream& out,
                   std::ostream& err) const;

    // A name for the file standard output is (/dev/stdout, where the shell sent it) becomes
    // `-`. Read before the command runs, where descriptor 1 is still minihost's own: in the
    // child that runs the plug-in, it is the plug-in's.
    static void readStandardOutputName(std::string& output);
    // Progress is only for a person at a terminal, never for what a test or a script reads.
    static bool showsProgress(const std::ostream& err);

  private:
    std::string name;
    CLI::App* subcommand;
};

} // namespace tactorium::minihost
