/*
 * Joins the rows of the groups into one table and works out which of them a run reports.
 * CheckSelection::choose first tests the patterns against the table, then stores the chosen names,
 * which selected and watchesEveryCase look up. Until choose has succeeded, both answer false for a
 * new selection.
 */
#include "tools/minihost/validate/checks/check_catalog.h"

#include "tools/minihost/validate/checks/check_groups.h"

#include <algorithm>
#include <iterator>

namespace tactorium::minihost {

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
    // Built on the first call and kept for the life of the program, so references to rows stay
    // valid. The order of this list is the order in which checks run and are reported.
    static const std::vector<CheckInfo> catalog = [] {
        std::vector<CheckInfo> rows;
        for (std::span<const CheckInfo> group :
             {loadChecks(), processChecks(), eventChecks(), transportChecks(), outputChecks()}) {
            rows.insert(rows.end(), group.begin(), group.end());
        }
        return rows;
    }();
    return catalog;
}

const char* levelName(Strictness level) {
    const auto named =
        std::find_if(std::begin(strictnessNames), std::end(strictnessNames),
                     [&](const StrictnessName& entry) { return entry.level == level; });
    return named != std::end(strictnessNames) ? named->name : "";
}

bool CheckSelection::choose(Strictness level, const std::vector<std::string>& only,
                            const std::vector<std::string>& skip, std::string& error) {
    // Both lists are tested before the old selection is cleared, so an unknown pattern leaves it
    // as it was. The address of the list tells which option to blame in the message.
    for (const std::vector<std::string>* list : {&only, &skip}) {
        for (const std::string& pattern : *list) {
            if (!known(pattern)) {
                error = std::string(list == &only ? "--only" : "--skip") + ": no check or group '" +
                        pattern + "' (see --list)";
                return false;
            }
        }
    }
    chosen.clear();
    for (const CheckInfo& info : checkCatalog()) {
        const std::string name = info.name;
        // Only Smoke narrows the table here; Standard and Full choose the same checks. With Smoke
        // and --only events.resume, inLevel is false but named is true, so the check is chosen. A
        // match in skip wins over both.
        const bool inLevel = level != Strictness::Smoke || info.smoke;
        const bool named =
            only.empty() || std::any_of(only.begin(), only.end(),
                                        [&](const std::string& p) { return names(p, name); });
        const bool skipped = std::any_of(skip.begin(), skip.end(),
                                         [&](const std::string& p) { return names(p, name); });
        // A check named in --only runs whatever the level.
        if ((only.empty() ? inLevel : named) && !skipped) {
            chosen.push_back(name);
        }
    }
    // An empty selection is refused, as a run that checked nothing would otherwise look like a
    // success.
    if (chosen.empty()) {
        error = "--skip leaves no check to run";
        return false;
    }
    return true;
}

bool CheckSelection::selected(const std::string& check) const {
    return std::find(chosen.begin(), chosen.end(), check) != chosen.end();
}

bool CheckSelection::watchesEveryCase() const {
    return std::any_of(checkCatalog().begin(), checkCatalog().end(),
                       [&](const CheckInfo& info) { return info.watched && selected(info.name); });
}

} // namespace tactorium::minihost
