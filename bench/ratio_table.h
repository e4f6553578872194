// Shows the benchmarks as they run and then prints every case's time per sample beside its
// ratio to the dense baseline of the same block length.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tactorium::bench {

class RatioTable : public benchmark::ConsoleReporter {
  public:
    RatioTable() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void print(std::ostream& out) const;

  private:
    struct Row {
        double secondsPerSample = 0.0;
        double block = 0.0;
        double secondsPerEvent = 0.0; // 0.0 where the case queues no events
    };

    std::vector<std::string> order;
    std::map<std::string, Row> rows;
};

} // namespace tactorium::bench
