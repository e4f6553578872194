// The battery's process checks: sample rates, and a free run cut into blocks in every way.
#include "tools/minihost/validate/checks/check_groups.h"

#include "tools/minihost/text/number_text.h"
#include "tools/minihost/validate/scenario_driver.h"

#include <algorithm>

namespace tactorium::minihost {

namespace {

// Builds a new driver for each rate, so that no clock state passes from one rate to the next, and
// stops at the first rate whose pulses leave the grid. A block is a number of samples, so it spans
// less time as the rate rises: 512 samples last 64 ms at 8000 Hz and about 2.7 ms at 192000.
CheckResult checkSampleRates(const Battery& battery, const std::string& name) {
    const float rates[] = {8000.0f,   11025.0f,  16000.0f, 22050.0f,  32000.0f,
                           44100.0f,  48000.0f,  88200.0f, 96000.0f,  176400.0f,
                           192000.0f, 8000.125f, 44100.5f, 47999.99f, 191999.9f};
    for (float rate : rates) {
        ScenarioDriver driver(battery, name + " " + formatFloat(rate), rate, standardBlock,
                              standardTempo, 0.0, true);
        begin(driver, standardDivide);
        driver.runBeats(6.0);
        const std::string problem = driver.pulseGridProblem();
        if (!problem.empty()) {
            return fail(name, "at " + formatFloat(rate) + " Hz: " + problem);
        }
    }
    return pass(name, std::to_string(std::size(rates)) +
                          " rates from 8000 to 192000, fractional ones too: pulses on the grid");
}

// The same free run cut into blocks in another way must give the same changes: while the
// transport is stopped nothing depends on where the blocks begin.
std::vector<ProbeChange> freeRun(const Battery& battery, const std::string& scenario,
                                 std::int32_t block, std::uint64_t samples, RandomSource* random,
                                 bool zeroBlocks) {
    // The block is both the driver's block size and the longest call made below. Tempo and rate
    // are fixed, so two runs differ only in how the samples are cut.
    ScenarioDriver driver(battery, scenario, standardRate, block, standardTempo, 0.0, false);
    begin(driver, standardDivide);
    for (std::uint64_t done = 0; done < samples;) {
        std::int64_t count = block;
        std::int32_t offset = 0;
        if (random != nullptr) {
            // About one call in five is a single sample, the shortest that still moves the run on.
            // The offset then takes the room the count leaves: with a block of 4096 and a count of
            // 4000 it is at most 96, which keeps offset plus count inside the buffer.
            count = random->oneIn(5) ? 1 : random->between(1, block);
            offset = static_cast<std::int32_t>(random->between(0, block - count));
        }
        // Trims the last call so that every run covers the same samples; a longer run could hold
        // changes the reference never reached. The offset still fits, since the count only
        // shrinks.
        count = std::min<std::int64_t>(count, static_cast<std::int64_t>(samples - done));
        // An empty call comes on top of the real one and leaves done alone, so it cannot lengthen
        // the run. The flag is tested before the draw: without zero blocks no random number is
        // used up here.
        if (zeroBlocks && random != nullptr && random->oneIn(3)) {
            driver.block(0, static_cast<std::int32_t>(random->between(0, block)));
        }
        driver.block(static_cast<std::uint32_t>(count), offset);
        done += static_cast<std::uint64_t>(count);
    }
    // Copied out, because the list belongs to the probe inside the driver, which is destroyed on
    // return.
    return driver.probe.getChanges();
}

// 66167 samples: blocks of 512 fill 129 calls and leave 119 samples, so the trimmed last call is
// exercised as well.
constexpr std::uint64_t freeRunSamples = 3 * 22050 + 17;

CheckResult checkBlockSizes(const Battery& battery, const std::string& name) {
    const auto reference = freeRun(battery, name, standardBlock, freeRunSamples, nullptr, false);
    const std::int32_t sizes[] = {1,   2,    3,    7,    31,   64,    100,  511,
                                  513, 1000, 1024, 4095, 4096, 16383, 16384};
    for (std::int32_t size : sizes) {
        std::string difference;
        const auto changes = freeRun(battery, name + " " + std::to_string(size), size,
                                     freeRunSamples, nullptr, false);
        if (!sameChanges(reference, changes, difference)) {
            return fail(name, "blocks of " + std::to_string(size) + ": " + difference);
        }
    }
    return pass(name, std::to_string(std::size(sizes)) +
                          " sizes from 1 to 16384 give the same changes as blocks of 512");
}

// A free run cut at random into calls of up to `block` samples, with calls of 0 samples between
// them when `zeroBlocks`, gives the changes of the same run in blocks of 512.
CheckResult randomCutsKeepTheChanges(const Battery& battery, const std::string& name,
                                     std::int32_t block, bool zeroBlocks,
                                     const std::string& passed) {
    // Only the second run draws from this source; the reference is cut evenly. A failure adds the
    // seed text, because the cuts depend on it.
    RandomSource random = battery.randomFor(name);
    const auto reference = freeRun(battery, name, standardBlock, freeRunSamples, nullptr, false);
    const auto changes = freeRun(battery, name, block, freeRunSamples, &random, zeroBlocks);
    std::string difference;
    if (!sameChanges(reference, changes, difference)) {
        return fail(name, difference + seedText(battery));
    }
    return pass(name, passed);
}

CheckResult checkRandomBlocks(const Battery& battery, const std::string& name) {
    return randomCutsKeepTheChanges(battery, name, 4096, false,
                                    "a random length and offset on every call, a fifth of them "
                                    "one sample: the same changes");
}

CheckResult checkZeroBlocks(const Battery& battery, const std::string& name) {
    return randomCutsKeepTheChanges(battery, name, 1024, true,
                                    "calls of 0 samples between the others change nothing");
}

} // namespace

std::span<const CheckInfo> processChecks() {
    // Static, because the function returns a span over the table, which has to stay valid after
    // the call.
    static const CheckInfo rows[] = {
        {.name = "process.sample-rates",
         .proves = "15 sample rates from 8000 to 192000, fractional ones too, keep the pulses on "
                   "the grid",
         .run = checkSampleRates},
        {.name = "process.block-sizes",
         .proves = "block sizes from 1 to 16384 give the same changes",
         .smoke = true,
         .run = checkBlockSizes},
        {.name = "process.random-blocks",
         .proves = "a random length and offset on every call gives the same changes",
         .seeded = true,
         .run = checkRandomBlocks},
        {.name = "process.zero-blocks",
         .proves = "calls of 0 samples change nothing",
         .seeded = true,
         .run = checkZeroBlocks},
    };
    return rows;
}

} // namespace tactorium::minihost
