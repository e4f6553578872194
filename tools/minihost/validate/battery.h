// What every check of the validation battery shares: the module under test as the battery
// knows it, the standard settings of a scenario, and how a check words its verdict.
#pragma once

#include "tools/minihost/host/module_description.h"
#include "tools/minihost/host/pin_names.h"
#include "tools/minihost/validate/output_probe.h"
#include "tools/minihost/validate/random_source.h"
#include "tools/minihost/validate/validation_report.h"

#include "host/plugin_entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tactorium::minihost {

constexpr float standardRate = 44100.0f;
constexpr std::int32_t standardBlock = 512;
constexpr double standardTempo = 120.0;
constexpr std::int32_t standardDivide = 4;

// What every scenario needs to know about the module under test.
struct Battery {
    PluginEntry entry;
    const ModuleDescription& module;
    FaultLog& faults;
    std::uint64_t seed;
    std::int32_t pulsePin = -1;
    const PinDescription* divider = nullptr;
    std::vector<std::int32_t> divides;
    std::int32_t declaredPins = 0;

    // The random stream of the check `name` for this run's seed: the same whenever that check
    // runs with that seed, alone or among others.
    RandomSource randomFor(const std::string& name) const {
        return RandomSource::named(seed, name);
    }
    bool offersDivides() const { return divider != nullptr && !divides.empty(); }
    std::int32_t randomDivide(RandomSource& random) const {
        return divides[static_cast<std::size_t>(random.between(0, divides.size() - 1))];
    }
};

// The battery for a module: its "Pulse Out" if it is an audio output, its enumerated input and
// the divides that offers, and how many pins it declares.
Battery batteryFor(PluginEntry entry, const ModuleDescription& module, FaultLog& faults,
                   std::uint64_t seed);

inline CheckResult skipWithoutDivider(const std::string& name) {
    return {name, Verdict::Skip, "the module declares no enumerated input"};
}

inline CheckResult pass(const std::string& name, const std::string& reason) {
    return {name, Verdict::Pass, reason};
}

inline CheckResult fail(const std::string& name, const std::string& reason) {
    return {name, Verdict::Fail, reason};
}

inline std::string seedText(const Battery& battery) {
    return " (seed " + std::to_string(battery.seed) + ")";
}

// Whether two runs gave the same changes, bit for bit; if not, the first difference in words.
bool sameChanges(const std::vector<ProbeChange>& a, const std::vector<ProbeChange>& b,
                 std::string& difference);

} // namespace tactorium::minihost
