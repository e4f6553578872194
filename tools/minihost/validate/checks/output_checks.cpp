// The battery's output checks: pulses per beat, and the verdicts of the faults watched in every
// scenario.
#include "tools/minihost/validate/checks/battery_checks.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/scenario_driver.h"

#include <cmath>

namespace minihost {

CheckResult checkPulsesPerBeat(const Battery& battery, const std::string& name) {
    if (battery.pulsePin < 0) {
        return {name, Verdict::Skip,
                std::string("the module has no output named \"") + pulseOutName + "\""};
    }
    RandomSource random(battery.seed + 6);
    const std::vector<std::int32_t> divides =
        battery.divides.empty() ? std::vector<std::int32_t>{standardDivide} : battery.divides;
    const double beats = 64.0;
    for (std::int32_t divide : divides) {
        const double start = std::floor(random.unit() * 64.0) + random.unit();
        ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, start,
                              true);
        begin(driver, divide);
        driver.runBeats(beats);
        const std::string problem = driver.pulseGridProblem();
        if (!problem.empty()) {
            return fail(name, "divide " + std::to_string(divide) + " from beat " +
                                  formatDouble(start) + ": " + problem + seedText(battery));
        }
    }
    return pass(name, "64 beats for each of " + std::to_string(divides.size()) +
                          " divides from a random position: the grid's pulses from the first "
                          "sample, exactly that many in every beat");
}

CheckResult faultCheck(const FaultLog& faults, OutputFault fault, const std::string& name,
                       const std::string& clean) {
    const FaultTally& tally = faults.tally(fault);
    if (tally.count == 0) {
        return pass(name, clean);
    }
    return fail(name,
                tally.first +
                    (tally.count > 1 ? " (and " + std::to_string(tally.count - 1) + " more)" : ""));
}

} // namespace minihost
