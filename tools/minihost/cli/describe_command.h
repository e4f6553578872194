// `minihost describe`: the module's identity texts and its pin table.
#pragma once

#include "tools/minihost/cli/command.h"
#include "tools/minihost/process/isolated_run.h"

#include <iosfwd>
#include <string>

namespace tactorium::minihost {

// The command with its options, PLUGIN and --timeout; it runs runDescribe.
class DescribeCommand final : public Command {
  public:
    explicit DescribeCommand(CLI::App& line);
    int run(Isolation isolation, std::ostream& out, std::ostream& err) override;

  private:
    std::string plugin;
    double timeout;
};

int runDescribe(const std::string& plugin, std::ostream& out, std::ostream& err);

// Said when the child that ran describe crashed: one line on `err`; the answer is the status.
int reportDescribeCrash(const std::string& plugin, const ChildCrash& crash, std::ostream& err);

} // namespace tactorium::minihost
