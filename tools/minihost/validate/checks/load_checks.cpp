// The battery's load checks: the record, the description, many instances and their independence.
#include "tools/minihost/validate/checks/check_groups.h"

#include "host_kit/callback_router.h"
#include "host_kit/choice_list.h"
#include "tools/minihost/host/host_instance.h"
#include "tools/minihost/text/shown_text.h"
#include "tools/minihost/validate/scenario_driver.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace tactorium::minihost {

namespace {

// The descriptive text of the load.lifecycle row spells out 64 and 200 as digits, so a change to
// either constant has to be made there too.
constexpr std::int32_t manyInstances = 64;
constexpr std::int32_t instanceCycles = 200;

// Eight hex digits are the most a 32-bit word needs. std::to_chars writes no terminating null, so
// the string is built from the range up to result.ptr; leading zeros are not written, and 31
// becomes 0x1f.
std::string hexWord(std::uint32_t word) {
    char digits[9];
    const auto result = std::to_chars(digits, digits + sizeof digits, word, 16);
    return "0x" + std::string(digits, result.ptr);
}

// Both instances are held open until the end, which the last comparison depends on: had the first
// been closed before the second was made, the same address could rightly come back. The fields are
// read only after both are known to exist.
CheckResult checkRecord(const Battery& battery, const std::string& name) {
    HostInstance a(battery.entry);
    HostInstance b(battery.entry);
    if (!a.created() || !b.created()) {
        return fail(name, "main answered null");
    }
    for (HostInstance* instance : {&a, &b}) {
        const HostRecord* record = instance->record();
        std::uint32_t magic = 0;
        // Copies the first four bytes of the record as they lie in memory, so the test covers
        // where the magic sits as well as its value.
        std::memcpy(&magic, record, sizeof magic);
        if (magic != HOST_RECORD_MAGIC) {
            return fail(name, "magic is " + hexWord(magic) + ", not QXP{");
        }
        if (record->fixedOne != 1) {
            return fail(name, "the word at fixedOne is " + std::to_string(record->fixedOne));
        }
        if (record->dispatchEntry == nullptr || record->processEntry == nullptr) {
            return fail(name, "an entry of the record is null");
        }
    }
    if (a.record() == b.record()) {
        return fail(name, "two calls of main answered the same record");
    }
    return pass(name, "magic QXP{, fixedOne 1, both entries set, a record per instance");
}

// Judges the description already gathered in battery.module and stops at the first fault, so later
// pins go unexamined once one fails. Only the last step, asking for pins that do not exist, needs
// a live instance.
CheckResult checkDescription(const Battery& battery, const std::string& name) {
    const ModuleDescription& module = battery.module;
    if (!module.answered || module.name.empty()) {
        return fail(name, "GetModuleProperties gave no module name");
    }
    if (module.pins.empty()) {
        return fail(name, "the module declares no pins");
    }
    if (!module.textFault.empty()) {
        return fail(name, module.textFault);
    }
    for (const PinDescription& pin : module.pins) {
        const std::string which = "pin " + std::to_string(pin.index);
        if (pin.name.empty()) {
            return fail(name, which + " has no name");
        }
        if (pin.direction != PinDirectionInput && pin.direction != PinDirectionOutput) {
            return fail(name, which + " has direction " + std::to_string(pin.direction));
        }
        if (!pin.hasVariable) {
            return fail(name, which + " has no variable");
        }
        if (pin.hasTypeExtra && pin.isEnumerated()) {
            if (pin.choices.empty()) {
                return fail(name, which + " has an unreadable choice list");
            }
            // A default that cannot be read as a number counts as not listed, just like a number
            // outside the choices: with choices 1, 4 and 16, a default of 3 fails. A pin without a
            // default is let through by the hasDefault test below.
            const std::optional<std::int32_t> listed = hostkit::readChoiceValue(pin.defaultValue);
            const bool defaultListed =
                listed && std::any_of(pin.choices.begin(), pin.choices.end(),
                                      [&](const Choice& c) { return c.value == *listed; });
            if (pin.hasDefault && !defaultListed) {
                return fail(name, which + " has default " + pin.defaultValue +
                                      ", which is not among its choices");
            }
        }
    }
    HostInstance instance(battery.entry);
    PinProperties record{};
    // Pin indices start at 0, so the size of the table is the first index past it: for 12 pins the
    // calls ask for 12 and -1, just beyond either end.
    if (instance.getModule().describePin(static_cast<std::int32_t>(module.pins.size()), record) ||
        instance.getModule().describePin(-1, record)) {
        return fail(name, "GetPinProperties answers 1 for a pin past the table");
    }
    return pass(name, "\"" + shownText(module.name, describedTextLimit) + "\", " +
                          std::to_string(module.pins.size()) + " pins, " +
                          std::to_string(module.audioOutputs().size()) + " audio outputs");
}

// Opens many instances side by side, then many one after another, to bring out trouble that one
// instance would not show. The router's count of stray requests is shared by all instances, so it
// is read before the first opens and only its growth is judged.
CheckResult checkLifecycle(const Battery& battery, const std::string& name) {
    const long strayBefore = hostkit::CallbackRouter::strayRequests();
    {
        // Held by pointer so that a driver keeps its address while the vector grows. The enclosing
        // block closes all 64 before the cycles begin.
        std::vector<std::unique_ptr<ScenarioDriver>> alive;
        for (std::int32_t i = 0; i < manyInstances; ++i) {
            alive.push_back(std::make_unique<ScenarioDriver>(battery, name, standardRate, 64,
                                                             standardTempo, 0.0, true));
            if (!alive.back()->ready()) {
                return fail(name, "main answered null for instance " + std::to_string(i));
            }
            alive.back()->block(64);
        }
    }
    for (std::int32_t i = 0; i < instanceCycles; ++i) {
        // Running and stopped transports alternate, and every third cycle renders a block, so each
        // combination occurs: cycle 0 runs and renders, 1 does neither, 2 only runs, 3 only
        // renders. The cycles that render nothing test closing an instance straight after opening
        // it.
        ScenarioDriver driver(battery, name, standardRate, 32, standardTempo, 0.0, i % 2 == 0);
        if (!driver.ready()) {
            return fail(name, "main answered null on cycle " + std::to_string(i));
        }
        if (i % 3 == 0) {
            driver.block(32);
        }
    }
    // Compared once every driver above has been destroyed, so that requests made while closing are
    // counted as well.
    if (hostkit::CallbackRouter::strayRequests() != strayBefore) {
        return fail(name, "the module called the host with a record that main never gave");
    }
    return pass(name, std::to_string(manyInstances) + " instances alive at once, " +
                          std::to_string(instanceCycles) + " opened and closed in turn");
}

// Renders a reference with no other driver of this check open, then repeats it with a second
// instance driven between its blocks. State shared between instances would show as a difference
// from the reference. Only the first instance is compared; the second is there to disturb.
CheckResult checkIndependence(const Battery& battery, const std::string& name) {
    const double beats = 8.0;
    ScenarioDriver alone(battery, name, standardRate, standardBlock, standardTempo, 0.25, true);
    begin(alone, standardDivide);
    alone.runBeats(beats);

    ScenarioDriver a(battery, name, standardRate, standardBlock, standardTempo, 0.25, true);
    // Differs from the first in rate, block size, tempo, start and pin count, so that a value
    // leaking from one to the other is unlikely to match by chance.
    ScenarioDriver b(battery, name, 48000.0f, 100, 93.0, 3.5, true, battery.declaredPins + 2);
    begin(a, standardDivide);
    begin(b, battery.divides.empty() ? standardDivide : battery.divides.front());
    const std::uint64_t samples = a.samplesFor(beats);
    for (std::uint64_t done = 0; done < samples;) {
        // The last block is shortened to end on the exact sample: 8 beats are 176400 samples,
        // which is 344 blocks of 512 and one of 272. A longer run could add changes that the
        // reference does not have.
        const std::uint64_t count = std::min<std::uint64_t>(standardBlock, samples - done);
        a.block(static_cast<std::uint32_t>(count));
        b.block(100);
        b.block(37);
        done += count;
    }
    std::string difference;
    if (!sameChanges(alone.probe.getChanges(), a.probe.getChanges(), difference)) {
        return fail(name, "with a second instance beside it, " + difference);
    }
    return pass(name, "an instance renders the same with another one driven in between");
}

} // namespace

std::span<const CheckInfo> loadChecks() {
    // None of these rows is seeded: their functions draw nothing from the battery's random
    // streams, so another seed would only repeat the same cases.
    static const CheckInfo rows[] = {
        {.name = "load.export", .proves = "the file loads and exports main", .smoke = true},
        {.name = "load.record",
         .proves =
             "each call of main gives its own well-formed record (magic, fixedOne, both entries)",
         .smoke = true,
         .run = checkRecord},
        {.name = "load.describe",
         .proves = "the module and pin properties read sensibly; none past the table",
         .smoke = true,
         .run = checkDescription},
        {.name = "load.lifecycle",
         .proves = "64 instances at once and 200 in turn open, run and close",
         .run = checkLifecycle},
        {.name = "load.independence",
         .proves = "an instance renders the same with another one driven in between",
         .run = checkIndependence},
    };
    return rows;
}

} // namespace tactorium::minihost
