// The battery's findings: one line per check, PASS, FAIL or SKIP with a one-line reason, and
// the same as a report file for CI (JUnit XML or JSON).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tactorium::minihost {

enum class Verdict { Pass, Fail, Skip };

struct CheckResult {
    CheckResult() = default;
    CheckResult(std::string name, Verdict verdict, std::string reason, std::uint64_t seed = 0)
        : name(std::move(name)), verdict(verdict), reason(std::move(reason)), seed(seed) {}

    std::string name;
    Verdict verdict = Verdict::Pass;
    std::string reason;
    // Where a passing check measures how close it came to failing, that figure; larger is
    // worse. Over several seeds the report keeps the worst.
    std::optional<double> worse;
    std::uint64_t seed = 0; // the seed of the run this result comes from
};

// The plug-in file unloaded once every check has run: no check of its own, so its replay is the
// whole run.
constexpr char unloadCheck[] = "load.unload";

// The group of a check: the part of its name before the dot.
std::string checkGroup(const std::string& check);

enum class ReportFormat { JUnit, Json };

class ValidationReport {
  public:
    // A check already reported keeps its first failure; a later run can only make it fail.
    // Of passing runs with a figure, the worst is kept; otherwise the latest.
    void add(const CheckResult& result);
    bool failed() const;
    const std::vector<CheckResult>& getResults() const { return results; }
    // `seeds` is the number of seeds run; with more than one, a kept figure names its seed.
    // `failuresOnly` prints only the failing checks.
    void print(std::ostream& out, int seeds, bool failuresOnly = false) const;
    // The closing line: "N passed, N failed", with ", N skipped" when any were.
    std::string tally() const;
    // The command line that runs a failed check again, alone, with the seed that failed.
    std::string replayCommand(const CheckResult& result, const std::string& plugin) const;

    void writeJUnit(std::ostream& out, const std::string& plugin) const;
    void writeJson(std::ostream& out, const std::string& plugin, std::uint64_t seed,
                   int seeds) const;

  private:
    std::vector<CheckResult> results;
};

} // namespace tactorium::minihost
