// The battery run over its seeds: on each seed the selected checks of the table, in its order
// (a check whose cases do not follow from the seed on the first seed only), and every check
// when one that watches every case is selected, so that it sees them all; then the verdict of
// each selected watching check, with the seed in which its fault was first seen, for its replay.
#pragma once

#include "tools/minihost/output/progress.h"
#include "tools/minihost/validate/battery.h"
#include "tools/minihost/validate/checks/check_catalog.h"
#include "tools/minihost/validate/validation_report.h"

#include <cstdint>

namespace tactorium::minihost {

// Seeds battery.seed, battery.seed + 1, ... `seeds` of them; the battery's fault log gathers
// what the probe saw over all of them.
void runBattery(Battery& battery, std::int32_t seeds, const CheckSelection& selection,
                ValidationReport& report, Progress& progress);

} // namespace tactorium::minihost
