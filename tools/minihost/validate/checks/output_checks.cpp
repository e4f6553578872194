// The battery's output checks: pulses per beat, and the faults watched in every scenario,
// the host's floating-point control words among them.
#include "tools/minihost/validate/checks/check_groups.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/scenario_driver.h"

#include <cmath>

namespace tactorium::minihost {

namespace {

// Gives every divide a fresh driver and a long undisturbed run, with no changes of divide, tempo
// or transport. The first divide that fails ends the check, and those after it are not tried.
CheckResult checkPulsesPerBeat(const Battery& battery, const std::string& name) {
    if (battery.pulsePin < 0) {
        return {name, Verdict::Skip,
                std::string("the module has no output named \"") + pulseOutName + "\""};
    }
    RandomSource random = battery.randomFor(name);
    // A module without an enumerated input is still checked, at the standard divide alone.
    const std::vector<std::int32_t> divides =
        battery.divides.empty() ? std::vector<std::int32_t>{standardDivide} : battery.divides;
    const double beats = 64.0;
    for (std::int32_t divide : divides) {
        // A whole beat from 0 to 63 plus a fraction, such as 32 + 0.25 = 32.25, so that the run
        // usually begins between beats. One stream serves all the divides, so the start for a
        // divide depends on how many were handled before it.
        const double start = std::floor(random.unit() * 64.0) + random.unit();
        ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, start,
                              true);
        begin(driver, divide);
        // At the standard rate and tempo a beat is 22050 samples, so 64 beats are 1411200 samples,
        // or 2756 blocks of 512 and a quarter: the beats keep falling at different places within
        // the blocks.
        driver.runBeats(beats);
        const std::string problem = driver.pulseGridProblem();
        if (!problem.empty()) {
            // The start is written in its shortest round-trip form, so the message gives the exact
            // position and not a rounded one.
            return fail(name, "divide " + std::to_string(divide) + " from beat " +
                                  formatDouble(start) + ": " + problem + seedText(battery));
        }
    }
    return pass(name, "64 beats for each of " + std::to_string(divides.size()) +
                          " divides from a random position: the grid's pulses from the first "
                          "sample, exactly that many in every beat");
}

} // namespace

std::span<const CheckInfo> outputChecks() {
    // The rows with a watched fault have no function and rely on the scenarios of other checks for
    // their cases. Such a row sets clean together with watched, since clean is otherwise null and
    // is the reason given when the fault was not seen.
    static const CheckInfo rows[] = {
        {.name = "output.pulses-per-beat",
         .proves =
             "64 beats for each divide, from a random position: the grid's pulses from the first "
             "sample, that many in every beat",
         .seeded = true,
         .run = checkPulsesPerBeat},
        {.name = "output.inside-block",
         .proves = "over every case: no write outside the block asked for",
         .smoke = true,
         .watched = OutputFault::OutsideBlock,
         .clean = "no write outside the block asked for, guard words intact"},
        {.name = "output.written",
         .proves = "over every case: every sample owed after a change is written",
         .smoke = true,
         .watched = OutputFault::NotWritten,
         .clean = "every sample owed after a change was written, with its level"},
        {.name = "output.finite",
         .proves = "over every case: no NaN, infinite or subnormal sample",
         .smoke = true,
         .watched = OutputFault::BadSample,
         .clean = "no NaN, infinite or subnormal sample written"},
        {.name = "output.announce-in-block",
         .proves = "over every case: announcements only inside the block",
         .smoke = true,
         .watched = OutputFault::AnnouncedOutside,
         .clean = "every announcement at a sample inside its block"},
        {.name = "output.fp-words",
         .proves =
             "over every case: the host's floating-point control words the same after every entry "
             "and inside every callback",
         .smoke = true,
         .watched = OutputFault::ControlWords,
         .clean =
             "the host's floating-point control words the same after every entry and inside every "
             "callback"},
    };
    return rows;
}

} // namespace tactorium::minihost
