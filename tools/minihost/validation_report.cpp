/*
 * Keeps one result per check name, in the order the names were first added, and prints them as
 * aligned columns. Names are matched by linear search, so a repeated check updates its existing
 * row.
 */
#include "tools/minihost/validation_report.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace minihost {

namespace {

const char* verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Skip:
        return "SKIP";
    }
    return "?";
}

} // namespace

void ValidationReport::add(const CheckResult& result) {
    const auto known = std::find_if(results_.begin(), results_.end(),
                                    [&](const CheckResult& r) { return r.name == result.name; });
    // Once a stored verdict is Fail, later results for that name are dropped, reason included.
    if (known == results_.end()) {
        results_.push_back(result);
    } else if (known->verdict != Verdict::Fail) {
        *known = result;
    }
}

// False for an empty report; skipped checks do not count as failures.
bool ValidationReport::failed() const {
    return std::any_of(results_.begin(), results_.end(),
                       [](const CheckResult& r) { return r.verdict == Verdict::Fail; });
}

void ValidationReport::print(std::ostream& out) const {
    // Names of 4 and 9 characters are both padded to 11.
    std::size_t width = 0;
    for (const CheckResult& result : results_) {
        width = std::max(width, result.name.size());
    }
    for (const CheckResult& result : results_) {
        out << verdictText(result.verdict) << "  " << std::left
            << std::setw(static_cast<int>(width) + 2) << result.name << result.reason << '\n';
    }
}

} // namespace minihost
