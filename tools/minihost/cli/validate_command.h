// `minihost validate`: a battery of checks on a plug-in, each printed PASS or FAIL with a
// one-line reason; the exit status is non-zero when any check fails. Every random case
// follows from the seed, so a failure can be run again exactly.
#pragma once

#include "tools/minihost/cli/command.h"
#include "tools/minihost/process/isolated_run.h"
#include "tools/minihost/validate/checks/check_catalog.h"
#include "tools/minihost/validate/validation_report.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class Option;
} // namespace CLI

namespace tactorium::minihost {

struct ValidateOptions {
    std::string plugin;
    std::uint64_t seed = 1;
    std::int32_t repeat = 1;
    bool repeatGiven = false; // --repeat typed; otherwise the level decides
    Strictness level = Strictness::Standard;
    std::vector<std::string> only; // checks or groups
    std::vector<std::string> skip;
    bool list = false;
    std::string report; // a report file for CI; `-` for standard output
    ReportFormat reportFormat = ReportFormat::JUnit;
    bool force = false;    // replace a read-only report file
    double timeout = 0.0;  // seconds a check may take in the child; 0 for no limit
    bool quiet = false;    // only the failures and their replay commands
    bool progress = false; // progress over the seeds on standard error, which is a terminal
};

// The command with its options, read into ValidateOptions; it runs runValidate.
class ValidateCommand final : public Command {
  public:
    explicit ValidateCommand(CLI::App& line);
    int run(Isolation isolation, std::ostream& out, std::ostream& err) override;

  private:
    ValidateOptions validate;
    CLI::Option* repeat = nullptr;
    CLI::Option* reportFormat = nullptr;
};

// --list: every check with one line on what it proves.
void listChecks(std::ostream& out);

constexpr std::int32_t maxRepeat = 1000;

int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err);

// Said when the child that ran validate crashed: the check it was in fails (load.export while
// loading) with the fault, and the report file holds that failure; the results before it died
// with the child. A crash once the results were out is one line on `err`. The answer is the
// status.
int reportValidateCrash(const ValidateOptions& options, const ChildCrash& crash, std::ostream& out,
                        std::ostream& err);

} // namespace tactorium::minihost
