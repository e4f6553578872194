/*
 * Goes through the table of checks once per seed and sends the results to the report. The seed is
 * written into the battery before the checks run, so each derives its cases from it, while the
 * fault log of that same battery keeps counting over all seeds. The watching checks have no
 * function to run; their verdicts are read from that log, so they can only be given after the last
 * seed.
 */
#include "tools/minihost/validate/battery_run.h"

#include "tools/minihost/process/isolated_run.h"

#include <string>
#include <vector>

namespace tactorium::minihost {

namespace {

// The verdict on one fault over every scenario run: its first description and how many more.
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

} // namespace

void runBattery(Battery& battery, std::int32_t seeds, const CheckSelection& selection,
                ValidationReport& report, Progress& progress) {
    const std::vector<CheckInfo>& catalog = checkCatalog();
    const std::uint64_t firstSeed = battery.seed;
    std::vector<std::uint64_t> faultSeeds(catalog.size(), firstSeed);
    std::vector<bool> faultSeen(catalog.size(), false);
    for (std::int32_t run = 0; run < seeds; ++run) {
        battery.seed = firstSeed + static_cast<std::uint64_t>(run);
        for (const CheckInfo& check : catalog) {
            const bool reported = selection.selected(check.name);
            // A check that is not reported still runs when a watching check is selected, since its
            // scenarios feed the fault log; only its own result is dropped. An unseeded check
            // would repeat the same cases, so it runs when run is 0 and not again.
            if (check.run == nullptr || (!reported && !selection.watchesEveryCase()) ||
                (run > 0 && !check.seeded)) {
                continue;
            }
            noteChildTask(ChildTask::Running, check.name, battery.seed);
            CheckResult result = check.run(battery, check.name);
            result.seed = battery.seed;
            if (reported) {
                report.add(result);
            }
        }
        // The tallies are never reset between seeds, so the first seed after which a count is
        // above zero is the one that raised it. With seeds 7, 8 and 9 and a fault first seen in 8,
        // the flag keeps 9 from replacing it.
        for (std::size_t i = 0; i < catalog.size(); ++i) {
            if (catalog[i].watched && !faultSeen[i] &&
                battery.faults.tally(*catalog[i].watched).count > 0) {
                faultSeen[i] = true;
                faultSeeds[i] = battery.seed;
            }
        }
        progress.update(run + 1, seeds,
                        "seed " + std::to_string(battery.seed) + ", " + std::to_string(run + 1) +
                            " of " + std::to_string(seeds));
    }
    progress.finish();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        if (catalog[i].watched && selection.selected(catalog[i].name)) {
            CheckResult result =
                faultCheck(battery.faults, *catalog[i].watched, catalog[i].name, catalog[i].clean);
            result.seed = faultSeeds[i];
            report.add(result);
        }
    }
}

} // namespace tactorium::minihost
