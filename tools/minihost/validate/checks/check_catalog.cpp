#include "tools/minihost/validate/checks/check_catalog.h"

#include "tools/minihost/validate/checks/battery_checks.h"

#include <algorithm>

namespace minihost {

namespace {

bool names(const std::string& pattern, const std::string& check) {
    return pattern == check || pattern == checkGroup(check);
}

bool known(const std::string& pattern) {
    const std::vector<CheckInfo>& catalog = checkCatalog();
    return std::any_of(catalog.begin(), catalog.end(),
                       [&](const CheckInfo& info) { return names(pattern, info.name); });
}

} // namespace

const std::vector<CheckInfo>& checkCatalog() {
    static const std::vector<CheckInfo> catalog = {
        {"load.export", "the file loads and exports main", false, true, nullptr, std::nullopt,
         nullptr},
        {"load.record",
         "each call of main gives its own well-formed record (magic, fixedOne, both entries)",
         false, true, checkRecord, std::nullopt, nullptr},
        {"load.describe", "the module and pin properties read sensibly; none past the table", false,
         true, checkDescription, std::nullopt, nullptr},
        {"load.lifecycle", "64 instances at once and 200 in turn open, run and close", false, false,
         checkLifecycle, std::nullopt, nullptr},
        {"load.independence", "an instance renders the same with another one driven in between",
         false, false, checkIndependence, std::nullopt, nullptr},
        {"process.sample-rates",
         "15 sample rates from 8000 to 192000, fractional ones too, keep the pulses on the grid",
         false, false, checkSampleRates, std::nullopt, nullptr},
        {"process.block-sizes", "block sizes from 1 to 16384 give the same changes", false, true,
         checkBlockSizes, std::nullopt, nullptr},
        {"process.random-blocks", "a random length and offset on every call gives the same changes",
         true, false, checkRandomBlocks, std::nullopt, nullptr},
        {"process.zero-blocks", "calls of 0 samples change nothing", true, false, checkZeroBlocks,
         std::nullopt, nullptr},
        {"events.divide",
         "random \"Pulse Divide\" changes inside, after and at the edges of blocks; each divide on "
         "its grid from the second beat after its change",
         true, true, checkDivideEvents, std::nullopt, nullptr},
        {"events.extra-pins", "values for pins past the declared ones are taken and dropped", true,
         false, checkExtraPins, std::nullopt, nullptr},
        {"events.resume", "Resume after the host's clock moved forward or back", true, false,
         checkResume, std::nullopt, nullptr},
        {"transport.no-time-info", "without time information the module keeps running", false,
         false, checkNoTimeInfo, std::nullopt, nullptr},
        {"transport.tempo-changes",
         "tempo steps and a ramp: the grid's pulses from the first sample after each step", false,
         false, checkTempoChanges, std::nullopt, nullptr},
        {"transport.stop-start",
         "free run while stopped; from the first sample after each start, located or not, the "
         "grid's pulses, none cut short",
         false, true, checkStopStart, std::nullopt, nullptr},
        {"transport.loop",
         "backward seeks while running: the grid's pulses from the first sample after each", false,
         false, checkLoop, std::nullopt, nullptr},
        {"transport.tempo-while-stopped",
         "the free run follows tempo changes while stopped from the change on", false, false,
         checkTempoWhileStopped, std::nullopt, nullptr},
        {"transport.hostile-answers",
         "tempo 0, NaN, infinite and wild positions survived, then the grid's pulses from the "
         "first sample of a sound answer",
         true, false, checkHostileTime, std::nullopt, nullptr},
        {"output.pulses-per-beat",
         "64 beats for each divide, from a random position: the grid's pulses from the first "
         "sample, that many in every beat",
         true, false, checkPulsesPerBeat, std::nullopt, nullptr},
        {"output.inside-block", "over every case: no write outside the block asked for", false,
         true, nullptr, OutputFault::OutsideBlock,
         "no write outside the block asked for, guard words intact"},
        {"output.written", "over every case: every sample owed after a change is written", false,
         true, nullptr, OutputFault::NotWritten,
         "every sample owed after a change was written, with its level"},
        {"output.finite", "over every case: no NaN, infinite or subnormal sample", false, true,
         nullptr, OutputFault::BadSample, "no NaN, infinite or subnormal sample written"},
        {"output.announce-in-block", "over every case: announcements only inside the block", false,
         true, nullptr, OutputFault::AnnouncedOutside,
         "every announcement at a sample inside its block"},
    };
    return catalog;
}

bool CheckSelection::choose(Strictness level, const std::vector<std::string>& only,
                            const std::vector<std::string>& skip, std::string& error) {
    for (const std::vector<std::string>* list : {&only, &skip}) {
        for (const std::string& pattern : *list) {
            if (!known(pattern)) {
                error = std::string(list == &only ? "--only" : "--skip") + ": no check or group '" +
                        pattern + "' (see --list)";
                return false;
            }
        }
    }
    chosen_.clear();
    for (const CheckInfo& info : checkCatalog()) {
        const std::string name = info.name;
        const bool inLevel = level != Strictness::Smoke || info.smoke;
        const bool named =
            only.empty() || std::any_of(only.begin(), only.end(),
                                        [&](const std::string& p) { return names(p, name); });
        const bool skipped = std::any_of(skip.begin(), skip.end(),
                                         [&](const std::string& p) { return names(p, name); });
        // A check named in --only runs whatever the level.
        if ((only.empty() ? inLevel : named) && !skipped) {
            chosen_.push_back(name);
        }
    }
    if (chosen_.empty()) {
        error = "--skip leaves no check to run";
        return false;
    }
    return true;
}

bool CheckSelection::selected(const std::string& check) const {
    return std::find(chosen_.begin(), chosen_.end(), check) != chosen_.end();
}

bool CheckSelection::watchesEveryCase() const {
    return std::any_of(checkCatalog().begin(), checkCatalog().end(),
                       [&](const CheckInfo& info) { return info.watched && selected(info.name); });
}

} // namespace minihost
