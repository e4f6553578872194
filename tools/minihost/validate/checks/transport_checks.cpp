// The battery's transport checks: no time information, tempo changes, stops and starts, seeks,
// hostile answers.
#include "tools/minihost/validate/checks/check_groups.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/scenario_driver.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tactorium::minihost {

namespace {

using Kind = hostkit::TransportChange::Kind;

// The verdict on a scenario that has run: where its pulses first leave the host's grid, or
// `passed`.
CheckResult gridVerdict(const ScenarioDriver& driver, const std::string& name,
                        const std::string& passed) {
    const std::string problem = driver.pulseGridProblem();
    return problem.empty() ? pass(name, passed) : fail(name, problem);
}

// Without a host beat there is no grid to hold the pulses to, so the check only asks that edges
// keep coming over eight beats.
CheckResult checkNoTimeInfo(const Battery& battery, const std::string& name) {
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    driver.answerTime = false;
    begin(driver, standardDivide);
    driver.runBeats(8.0);
    // A single edge could come from starting up, so two are the least that show a clock running
    // on. With a negative pulsePin the number is not judged.
    if (battery.pulsePin >= 0 && driver.getEdgeCount() < 2) {
        return fail(name, "the pulses stopped without time information");
    }
    return pass(name, "no time information at all: the module keeps running, " +
                          std::to_string(driver.getEdgeCount()) + " pulses");
}

CheckResult checkTempoChanges(const Battery& battery, const std::string& name) {
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    // Each step between two ticks, so that the pending one has to move with the tempo.
    for (double tempo : {90.0, 200.0, 60.0, 133.3}) {
        // Beats are played before each change, so the first stretch runs at the starting tempo and
        // the last tempo, 133.3, gets its beats after the loop.
        driver.runBeats(4.13);
        driver.change({{Kind::Tempo, tempo}});
    }
    driver.runBeats(4.0);
    // A ramp from 80 to 160 beats per minute, a step on every block.
    driver.change({{Kind::Tempo, 80.0}}, SegmentKind::Ramps);
    // Both ends are included: step 0 stays at 80 and step 400 gives 80 + 400 * 0.2 = 160. In a
    // ramping segment the grid check counts pulses but does not measure widths, as half a pulse
    // keeps changing its length in samples.
    for (int step = 0; step <= 400; ++step) {
        driver.changeWithin({{Kind::Tempo, 80.0 + step * 0.2}});
        driver.block(standardBlock);
    }
    return gridVerdict(driver, name,
                       "tempo steps 120, 90, 200, 60, 133.3 and a ramp 80 to 160: the grid's "
                       "pulses from the first sample after each step");
}

// Each round plays four beats, stops for three and starts again. The verdict treats the two
// differently: running pulses are counted against the host's beat, while stopped ones are judged
// by width alone, within two samples of half a pulse.
CheckResult checkStopStart(const Battery& battery, const std::string& name) {
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    // Where each start plays from: on from where the song would be (no beat), or located
    // there while stopped, as a host does when play is pressed after a click in the timeline.
    struct Restart {
        bool located;
        double beat;
    };
    const Restart restarts[] = {{false, 0.0}, {true, 0.0}, {true, 5.3}, {true, 8.0}, {true, 2.51}};
    // A stopped stretch without edges has no widths to measure and would pass the grid check
    // unnoticed, hence this separate count, summed over the five stops.
    std::size_t whileStopped = 0;
    for (const Restart& restart : restarts) {
        driver.runBeats(4.0);
        driver.change({{Kind::Stop}});
        const std::size_t before = driver.getEdgeCount();
        driver.runBeats(3.0);
        whileStopped += driver.getEdgeCount() - before;
        if (restart.located) {
            driver.change({{Kind::Jump, restart.beat}, {Kind::Start}});
        } else {
            driver.change({{Kind::Start}});
        }
    }
    // The loop ends on a start; without these beats the last one, from beat 2.51, would have
    // nothing played after it to judge.
    driver.runBeats(4.0);
    if (battery.pulsePin >= 0 && whileStopped == 0) {
        return fail(name, "no pulses while the transport was stopped");
    }
    return gridVerdict(driver, name,
                       "five stops and starts, on and from beats 0, 5.3, 8 and 2.51: free run "
                       "while stopped, on the grid from the first sample after each start");
}

CheckResult checkLoop(const Battery& battery, const std::string& name) {
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 8.0, true);
    begin(driver, standardDivide);
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass is 0.37 beats longer, so the jump back leaves from a different place: about
        // beat 12, 12.37, 12.74 and 13.11.
        driver.runBeats(4.0 + 0.37 * pass);
        driver.change({{Kind::Jump, 8.0}});
    }
    driver.runBeats(4.0);
    return gridVerdict(driver, name,
                       "four backward seeks to beat 8 while running: on the grid from the first "
                       "sample after each");
}

CheckResult checkTempoWhileStopped(const Battery& battery, const std::string& name) {
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, false);
    begin(driver, standardDivide);
    // Each change comes between two ticks, the slow tempo's far from the next one.
    for (double tempo : {60.0, 180.0, 10.0, 120.0, 100.0}) {
        driver.changeWithin({{Kind::Tempo, tempo}});
        // Played but not counted, so that the pulse under way at the change does not weigh on the
        // number.
        driver.runBeats(1.37);
        const std::size_t before = driver.getEdgeCount();
        driver.runBeats(8.0);
        // Made signed before the expected number is subtracted, where a shortfall in an unsigned
        // type would wrap to a huge value.
        const auto pulses = static_cast<long>(driver.getEdgeCount() - before);
        // The eight beats may begin anywhere between two pulses, so one more or one fewer is
        // allowed: at a divide of 4, 31 to 33 pass. The window lasts 48 seconds at tempo 10 and
        // about 2.7 at 180.
        if (battery.pulsePin >= 0 && std::labs(pulses - 8 * standardDivide) > 1) {
            return fail(name, "8 beats at " + formatDouble(tempo) + " bpm while stopped gave " +
                                  std::to_string(pulses) + " pulses, not " +
                                  std::to_string(8 * standardDivide));
        }
    }
    driver.change({{Kind::Start}});
    driver.runBeats(4.0);
    return gridVerdict(driver, name,
                       "tempos 60, 180, 10, 120 and 100 while stopped: the free run follows each "
                       "from the change on, and is on the grid from the start");
}

// Forty rounds mix bad time answers with sound ones. The pulses of that stretch are not held to
// the grid; those before and after it are, which shows whether the module finds its way back.
CheckResult checkHostileTime(const Battery& battery, const std::string& name) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Answer {
        double tempo;
        double beat;
        std::uint32_t flags;
    };
    // All rows but the last spoil a single value. The finite ones are extreme too: tempo 1e-300
    // makes a beat of 6e301 seconds, and 3e9 beats is beyond the 2147483647 of a signed 32-bit
    // integer.
    const Answer answers[] = {{0.0, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {nan, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {inf, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {-inf, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {-120.0, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {1e-300, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {1e300, 1.0, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, nan, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, inf, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, -1e300, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, 3e9, TIME_INFO_TRANSPORT_RUNNING},
                              {120.0, 1.0, 0xFFFFFFFFu},
                              {0.0, nan, 0u}};
    RandomSource random = battery.randomFor(name);
    ScenarioDriver driver(battery, name, standardRate, standardBlock, standardTempo, 0.0, true);
    begin(driver, standardDivide);
    driver.runBeats(1.0);
    // The grid check skips an unchecked segment; this one lasts until mark is called again after
    // the rounds.
    driver.mark(SegmentKind::Unchecked);
    for (int round = 0; round < 40; ++round) {
        // Forty draws from 13 rows do not guarantee that each row comes up, so another seed can
        // cover a different set.
        const Answer& answer = answers[random.between(0, std::size(answers) - 1)];
        // Zeroed first, so that the fields not set here read 0 even for the row whose flags have
        // every bit set.
        TimeInfo info{};
        info.tempo = answer.tempo;
        info.beatPosition = answer.beat;
        info.flags = answer.flags;
        driver.hostile = info;
        for (int i = 0; i < 3; ++i) {
            driver.block(static_cast<std::uint32_t>(random.between(1, standardBlock)));
        }
        // One sound block per round takes the module from bad answers to a good one and back,
        // instead of through bad ones alone.
        driver.hostile.reset();
        driver.block(static_cast<std::uint32_t>(random.between(1, standardBlock)));
    }
    driver.mark();
    driver.runBeats(6.0);
    const std::string problem = driver.pulseGridProblem();
    if (!problem.empty()) {
        return fail(name, "after the hostile answers: " + problem + seedText(battery));
    }
    return pass(name, "tempo 0, NaN, infinite, negative, tiny and huge, wild positions and "
                      "flags: survived, and on the grid from the first sample after");
}

} // namespace

std::span<const CheckInfo> transportChecks() {
    // Of these rows only the hostile answers are marked seeded: that check draws its input from
    // battery.randomFor and adds the seed text to a failure.
    static const CheckInfo rows[] = {
        {.name = "transport.no-time-info",
         .proves = "without time information the module keeps running",
         .run = checkNoTimeInfo},
        {.name = "transport.tempo-changes",
         .proves =
             "tempo steps and a ramp: the grid's pulses from the first sample after each step",
         .run = checkTempoChanges},
        {.name = "transport.stop-start",
         .proves =
             "free run while stopped; from the first sample after each start, located or not, the "
             "grid's pulses, none cut short",
         .smoke = true,
         .run = checkStopStart},
        {.name = "transport.loop",
         .proves =
             "backward seeks while running: the grid's pulses from the first sample after each",
         .run = checkLoop},
        {.name = "transport.tempo-while-stopped",
         .proves = "the free run follows tempo changes while stopped from the change on",
         .run = checkTempoWhileStopped},
        {.name = "transport.hostile-answers",
         .proves =
             "tempo 0, NaN, infinite and wild positions survived, then the grid's pulses from the "
             "first sample of a sound answer",
         .seeded = true,
         .run = checkHostileTime},
    };
    return rows;
}

} // namespace tactorium::minihost
