// Every check of the validation battery, in the order it runs and is reported, with one line
// on what it proves; and the selection of checks a run makes (--only, --skip, --level).
#pragma once

#include <string>
#include <vector>

namespace minihost {

struct CheckInfo {
    const char* name;   // group.check
    const char* proves; // one line, for --list
    bool seeded;        // its cases follow from the seed, so each seed of --repeat runs it
    bool smoke;         // part of the quick smoke level
};

const std::vector<CheckInfo>& checkCatalog();
// The group of a check: the part of its name before the dot.
std::string checkGroup(const std::string& check);

// How much a run does: a smoke run is a few quick checks on one seed, the standard run every
// check on one seed, the full run every check on many seeds.
enum class Strictness { Smoke, Standard, Full };
constexpr int fullSeeds = 50;

// Which checks a run reports. Names are checks or groups; --only narrows the level's checks
// to those named, --skip then drops those named.
class CheckSelection {
  public:
    bool choose(Strictness level, const std::vector<std::string>& only,
                const std::vector<std::string>& skip, std::string& error);
    bool selected(const std::string& check) const;
    // True when some check that watches every case (a group `output` fault check) is chosen,
    // so that every scenario must run, reported or not.
    bool watchesEveryCase() const;

  private:
    std::vector<std::string> chosen_;
};

} // namespace minihost
