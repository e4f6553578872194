/*
 * Gathers what the checks need to know about a module into one Battery, and compares two recorded
 * runs change by change, wording the first difference for a report.
 */
#include "tools/minihost/validate/battery.h"

#include "tools/minihost/text/number_text.h"

#include <algorithm>
#include <cstring>

namespace tactorium::minihost {

namespace {

std::string changeText(const ProbeChange& change) {
    return "pin " + std::to_string(change.pin) + " to " + formatFloat(change.level) +
           " at sample " + std::to_string(change.sample);
}

} // namespace

Battery batteryFor(PluginEntry entry, const ModuleDescription& module, FaultLog& faults,
                   std::uint64_t seed) {
    // The pulse pin starts at -1 and the divider at null; they stay so when the module has no such
    // pin, or when the pin of that name is no audio output.
    Battery battery{entry, module, faults, seed, -1, nullptr, {}, 0};
    if (const PinDescription* pulse = module.findPin(pulseOutName);
        pulse != nullptr && pulse->isAudioOutput()) {
        battery.pulsePin = pulse->index;
    }
    if (const PinDescription* divider = module.enumeratedInput(); divider != nullptr) {
        // This points at the module's own description, which must outlive its use here.
        battery.divider = divider;
        for (const Choice& choice : divider->choices) {
            battery.divides.push_back(choice.value);
        }
    }
    battery.declaredPins = static_cast<std::int32_t>(module.pins.size());
    return battery;
}

bool sameChanges(const std::vector<ProbeChange>& a, const std::vector<ProbeChange>& b,
                 std::string& difference) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Levels are compared by their bits: a NaN equals the same NaN, and 0.0 differs from -0.0,
        // where == would say the opposite.
        if (a[i].sample != b[i].sample || a[i].pin != b[i].pin ||
            std::memcmp(&a[i].level, &b[i].level, sizeof(float)) != 0) {
            difference = "change " + std::to_string(i) + " differs: " + changeText(b[i]) +
                         " instead of " + changeText(a[i]);
            return false;
        }
    }
    // Lengths come last, so a change that differs within the common part is named first. Here a is
    // the expected run and b the one measured against it.
    if (a.size() != b.size()) {
        difference = std::to_string(b.size()) + " changes instead of " + std::to_string(a.size());
        return false;
    }
    return true;
}

} // namespace tactorium::minihost
