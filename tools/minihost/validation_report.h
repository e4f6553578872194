// The battery's findings: one line per check, PASS, FAIL or SKIP with a one-line reason.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace minihost {

enum class Verdict { Pass, Fail, Skip };

struct CheckResult {
    std::string name;
    Verdict verdict = Verdict::Pass;
    std::string reason;
};

class ValidationReport {
  public:
    // A check already reported keeps its first failure; a later run can only make it fail.
    void add(const CheckResult& result);
    bool failed() const;
    const std::vector<CheckResult>& results() const { return results_; }
    void print(std::ostream& out) const;

  private:
    std::vector<CheckResult> results_;
};

} // namespace minihost
