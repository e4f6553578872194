// The checks of the validation battery, by group. Each runs its own scenarios on fresh
// instances and gives one verdict; the faults that the output probe watches in every scenario
// are told apart, by faultCheck, once the battery has run.
#pragma once

#include "tools/minihost/validate/battery.h"

#include <string>

namespace minihost {

// load_checks.cpp
CheckResult checkRecord(const Battery& battery);
CheckResult checkDescription(const Battery& battery);
CheckResult checkLifecycle(const Battery& battery);
CheckResult checkIndependence(const Battery& battery);

// process_checks.cpp
CheckResult checkSampleRates(const Battery& battery);
CheckResult checkBlockSizes(const Battery& battery);
CheckResult checkRandomBlocks(const Battery& battery);
CheckResult checkZeroBlocks(const Battery& battery);

// event_checks.cpp
CheckResult checkDivideEvents(const Battery& battery);
CheckResult checkExtraPins(const Battery& battery);
CheckResult checkResume(const Battery& battery);

// transport_checks.cpp
CheckResult checkNoTimeInfo(const Battery& battery);
CheckResult checkTempoChanges(const Battery& battery);
CheckResult checkStopStart(const Battery& battery);
CheckResult checkLoop(const Battery& battery);
CheckResult checkTempoWhileStopped(const Battery& battery);
CheckResult checkHostileTime(const Battery& battery);

// output_checks.cpp
CheckResult checkPulsesPerBeat(const Battery& battery);
// The verdict on one fault over every scenario run: its first description and how many more.
CheckResult faultCheck(const FaultLog& faults, OutputFault fault, const std::string& name,
                       const std::string& clean);

} // namespace minihost
