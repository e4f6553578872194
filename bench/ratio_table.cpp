/*
 * Prints the usual console report while keeping one row of counters per case, then prints a table
 * comparing each case with the dense one of its block length. The ratios wait until print, so a
 * dense case may run after the cases that need it.
 */
#include "bench/ratio_table.h"

#include "bench/bench_cases.h"

#include <cstdio>

namespace tactorium::bench {

namespace {

double counterOr(const benchmark::BenchmarkReporter::Run& run, const char* name, double missing) {
    const auto found = run.counters.find(name);
    return found != run.counters.end() ? found->second.value : missing;
}

// Must match the name Google Benchmark builds from the case and its argument. The cast drops the
// decimals: 64.0 gives "Dense/block:64".
std::string denseCaseFor(double block) {
    return std::string(denseCase) + "/block:" + std::to_string(static_cast<long long>(block));
}

} // namespace

void RatioTable::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the median stands for the case; without, its only run does.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
            continue;
        }
        const std::string name = run.run_name.str();
        if (rows.find(name) == rows.end()) {
            order.push_back(name);
        } else if (!median) {
            // The first repetition fills the row and later ones are passed over; the median,
            // reported under the same run name, overwrites it.
            continue;
        }
        rows[name] = {counterOr(run, perSampleCounter, 0.0), counterOr(run, blockCounter, 0.0),
                      counterOr(run, perEventCounter, 0.0)};
    }
}

void RatioTable::print(std::ostream& out) const {
    char line[160];
    std::snprintf(line, sizeof line, "\n%-28s %14s %15s %14s\n", "case", "ns per sample",
                  "ratio to dense", "ns per event");
    out << line;
    for (const std::string& name : order) {
        const Row& row = rows.at(name);
        const auto dense = rows.find(denseCaseFor(row.block));
        // The dash stays when no dense case of that block length was run, for instance when a
        // filter left it out.
        char ratio[32] = "-";
        if (dense != rows.end() && dense->second.secondsPerSample > 0.0) {
            std::snprintf(ratio, sizeof ratio, "%.3f",
                          row.secondsPerSample / dense->second.secondsPerSample);
        }
        char perEvent[32] = "";
        if (row.secondsPerEvent > 0.0) {
            std::snprintf(perEvent, sizeof perEvent, "%.1f", row.secondsPerEvent * 1e9);
        }
        std::snprintf(line, sizeof line, "%-28s %14.4f %15s %14s\n", name.c_str(),
                      row.secondsPerSample * 1e9, ratio, perEvent);
        out << line;
    }
}

} // namespace tactorium::bench
