// The battery's event checks: divide changes, values for extra pins, resume.
#include "tools/minihost/validate/checks/check_groups.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/scenario_driver.h"

namespace tactorium::minihost {

namespace {

constexpr double divideFinalBeats = 4.0;
constexpr double resumeSettleBeats = 1.0;

// Plays a running transport and drops 24 divide changes into it at random distances from block
// edges, then asks the driver for one verdict on the whole pulse grid. Nothing is judged between
// rounds, so a failure message does not tell which change caused it; the seed in the message
// brings the same cases back.
CheckResult checkDivideEvents(const Battery& battery, const std::string& name) {
    if (!battery.offersDivides()) {
        return skipWithoutDivider(name);
    }
    RandomSource random = battery.randomFor(name);
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    long changes = 0;
    for (int round = 0; round < 24; ++round) {
        // At least two beats, 44100 samples at the standard rate and tempo, pass before the next
        // change. The latest event lies 3 * 512 = 1536 samples past its block, so it has come due
        // before another is queued.
        driver.run(driver.samplesFor(2.0 + random.unit() * 3.0));
        const auto count = static_cast<std::uint32_t>(random.between(1, standardBlock));
        const std::uint32_t clock = driver.probe.getInstance().sampleClock();
        const auto divide = battery.randomDivide(random);
        // With clock 1000 and count 100, the cases give 1000 to 1099 inside the block, 1101 to
        // 2636 after it, 1000 for its first sample, and 1100 for its end, which is already the
        // first sample of the next block.
        std::uint32_t time = clock;
        // Inside this block, in a later one, at its first sample, or at its end.
        switch (random.between(0, 3)) {
        case 0:
            time = clock + static_cast<std::uint32_t>(random.between(0, count - 1));
            break;
        case 1:
            time = clock + count + static_cast<std::uint32_t>(random.between(1, 3 * standardBlock));
            break;
        case 2:
            break;
        default:
            time = clock + count;
            break;
        }
        // Queued before the block is rendered, since three of the four cases can fall in it or
        // right at its edge; the clock was read before the block for the same reason.
        driver.setDivide(divide, time);
        driver.block(count);
        ++changes;
    }
    driver.runBeats(divideFinalBeats);
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, "after a change: " + problem + seedText(battery));
    }
    // A correct grid does not show that the queue drained, so this is asked separately, after the
    // final beats have carried the clock past the last event.
    if (!driver.probe.getInstance().getModule().queueEmpty()) {
        return fail(name, "events are still queued after their time");
    }
    CheckResult result =
        pass(name, std::to_string(changes) +
                       " random changes inside, after and at the edges of blocks; each divide on "
                       "its grid from the sample of its change (longest silence " +
                       formatFixed(driver.longestSilence(), 2) + " beats)");
    result.worse = driver.longestSilence();
    return result;
}

CheckResult checkExtraPins(const Battery& battery, const std::string& name) {
    if (!battery.offersDivides()) {
        return skipWithoutDivider(name);
    }
    RandomSource random = battery.randomFor(name);
    const std::int32_t extra = 2;
    // The last argument raises the pin count above what the module declares: with 10 declared pins
    // the count is 12, and the loop sends values to pins 10 and 11.
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true,
                          battery.declaredPins + extra);
    begin(driver, standardDivide);
    for (int round = 0; round < 16; ++round) {
        const std::uint32_t clock = driver.probe.getInstance().sampleClock();
        const auto pin = static_cast<std::int32_t>(
            random.between(battery.declaredPins, battery.declaredPins + extra - 1));
        const auto divide = battery.randomDivide(random);
        driver.probe.getInstance().getModule().queuePinValue(
            clock + static_cast<std::uint32_t>(random.between(0, standardBlock)), pin, divide);
        // Half a beat is 11025 samples, well past the largest offset of 512, so each event comes
        // due before the next is queued. The check looks only at whether the queue empties, not at
        // the pulses.
        driver.run(driver.samplesFor(0.5));
    }
    driver.runBeats(1.0);
    if (!driver.probe.getInstance().getModule().queueEmpty()) {
        return fail(name, "events for the extra pins are still queued after their time");
    }
    return pass(name, "values for " + std::to_string(extra) +
                          " pins past the declared ones, which the host says it holds");
}

// Also runs for a module without divides: the clock is then moved with no change queued, and the
// grid and the queue are still checked.
CheckResult checkResume(const Battery& battery, const std::string& name) {
    RandomSource random = battery.randomFor(name);
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    driver.runBeats(2.0);
    for (int round = 0; round < 8; ++round) {
        if (battery.offersDivides()) {
            const std::uint32_t clock = driver.probe.getInstance().sampleClock();
            driver.setDivide(battery.randomDivide(random),
                             clock + static_cast<std::uint32_t>(random.between(0, 4000)));
        }
        // Forward past the queued events, or back before them.
        const std::int64_t move =
            random.oneIn(2) ? random.between(1000, 100000) : -random.between(1, 20000);
        // Worked out before moveClock, from the host sample as it stands. A backward move becomes
        // a huge unsigned number whose addition wraps round to a subtraction: 44100 with a move of
        // -20000 gives 24100. It cannot drop below zero, because at least 44100 samples are played
        // before each move and a move takes back at most 20000.
        const double beat =
            driver.getTimeline().beatAt(driver.getHostSample() + static_cast<std::uint64_t>(move));
        driver.moveClock(move);
        driver.change({{hostkit::TransportChange::Kind::Jump, beat}});
        // An event queued up to 4000 samples ahead and then left behind by a move of 20000 back is
        // at most 24000 samples away, so these 44100 samples reach it before the next round.
        driver.runBeats(2.0);
    }
    // The divide queued before a move takes effect where the move leaves its event, somewhere
    // in the first beat after it.
    const std::string problem = driver.pulseGridProblem(resumeSettleBeats);
    if (!problem.empty()) {
        return fail(name, problem + seedText(battery));
    }
    if (!driver.probe.getInstance().getModule().queueEmpty()) {
        return fail(name, "events are still queued after a resume and two beats");
    }
    return pass(name, "8 moves of the host's clock, forward and back, each told by Resume");
}

} // namespace

std::span<const CheckInfo> eventChecks() {
    // Static, because the returned span only points at the rows and must stay valid after the
    // call.
    static const CheckInfo rows[] = {
        {.name = "events.divide",
         .proves = "random \"Pulse Divide\" changes inside, after and at the edges of blocks; each "
                   "divide on "
                   "its grid from the sample of its change",
         .seeded = true,
         .smoke = true,
         .run = checkDivideEvents},
        {.name = "events.extra-pins",
         .proves = "values for pins past the declared ones are taken and dropped",
         .seeded = true,
         .run = checkExtraPins},
        {.name = "events.resume",
         .proves = "Resume after the host's clock moved forward or back",
         .seeded = true,
         .run = checkResume},
    };
    return rows;
}

} // namespace tactorium::minihost
