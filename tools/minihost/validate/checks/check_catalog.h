// The table of checks of the validation battery, in the order they run and are reported: the
// rows of each group (check_groups.h), group after group. Everything else, --list, the levels,
// the seeds and the run, reads this table. And the selection of checks a run makes (--only,
// --skip, --level).
#pragma once

#include "tools/minihost/validate/battery.h"

#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

// A row names what it sets, in this order, and leaves out what it does not:
// {.name = "group.check", .proves = "...", .seeded = true, .run = checkSomething}. A seeded
// check draws its cases from battery.randomFor(name), a stream of its own under the run's seed.
struct CheckInfo {
    const char* name = "";   // group.check
    const char* proves = ""; // one line, for --list
    bool seeded = false;     // its cases follow from the seed, so each seed of --repeat runs it
    bool smoke = false;      // part of the quick smoke level
    // Runs the check's own scenarios on fresh instances; null for load.export, which loading
    // the file decides, and for a check that watches every case.
    CheckResult (*run)(const Battery& battery, const std::string& name) = nullptr;
    // A check that watches every case the others run: the fault it counts, told apart once
    // every seed has run, and its reason when none was seen.
    std::optional<OutputFault> watched = std::nullopt;
    const char* clean = nullptr;
};

const std::vector<CheckInfo>& checkCatalog();

// How much a run does: a smoke run is a few quick checks on one seed, the standard run every
// check on one seed, the full run every check on many seeds.
enum class Strictness { Smoke, Standard, Full };
constexpr int fullSeeds = 50;

// Each level by the name --level takes and a run's first line shows.
struct StrictnessName {
    Strictness level;
    const char* name;
};
constexpr StrictnessName strictnessNames[] = {
    {Strictness::Smoke, "smoke"}, {Strictness::Standard, "standard"}, {Strictness::Full, "full"}};

const char* levelName(Strictness level);

// Which checks a run reports. Names are checks or groups; --only narrows the level's checks
// to those named, --skip then drops those named.
class CheckSelection {
  public:
    bool choose(Strictness level, const std::vector<std::string>& only,
                const std::vector<std::string>& skip, std::string& error);
    bool selected(const std::string& check) const;
    // True when some check that watches every case is chosen, so that every scenario must run,
    // reported or not.
    bool watchesEveryCase() const;

  private:
    std::vector<std::string> chosen;
};

} // namespace tactorium::minihost
