// The checks of the validation battery by group, in the order of the table of checks
// (check_catalog.h). Each group's file holds its checks and their rows: a check is added to the
// battery there, by its function and its row. Each check runs its own scenarios on fresh
// instances and gives one verdict; a row without a function watches every scenario for a fault
// of the output probe and gives its verdict once the battery has run.
#pragma once

#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/checks/check_catalog.h"

#include <span>

namespace tactorium::minihost {

std::span<const CheckInfo> loadChecks();
std::span<const CheckInfo> processChecks();
std::span<const CheckInfo> eventChecks();
std::span<const CheckInfo> transportChecks();
std::span<const CheckInfo> outputChecks();

} // namespace tactorium::minihost
