// The checks of the validation battery, by group, each named in the table of checks
// (check_catalog.h), whose name it is given. Each runs its own scenarios on fresh instances and
// gives one verdict; the faults that the output probe watches in every scenario are told apart,
// by faultCheck, once the battery has run.
#pragma once

#include "tools/minihost/validate/battery.h"

#include <string>

namespace minihost {

// load_checks.cpp
CheckResult checkRecord(const Battery& battery, const std::string& name);
CheckResult checkDescription(const Battery& battery, const std::string& name);
CheckResult checkLifecycle(const Battery& battery, const std::string& name);
CheckResult checkIndependence(const Battery& battery, const std::string& name);

// process_checks.cpp
CheckResult checkSampleRates(const Battery& battery, const std::string& name);
CheckResult checkBlockSizes(const Battery& battery, const std::string& name);
CheckResult checkRandomBlocks(const Battery& battery, const std::string& name);
CheckResult checkZeroBlocks(const Battery& battery, const std::string& name);

// event_checks.cpp
CheckResult checkDivideEvents(const Battery& battery, const std::string& name);
CheckResult checkExtraPins(const Battery& battery, const std::string& name);
CheckResult checkResume(const Battery& battery, const std::string& name);

// transport_checks.cpp
CheckResult checkNoTimeInfo(const Battery& battery, const std::string& name);
CheckResult checkTempoChanges(const Battery& battery, const std::string& name);
CheckResult checkStopStart(const Battery& battery, const std::string& name);
CheckResult checkLoop(const Battery& battery, const std::string& name);
CheckResult checkTempoWhileStopped(const Battery& battery, const std::string& name);
CheckResult checkHostileTime(const Battery& battery, const std::string& name);

// output_checks.cpp
CheckResult checkPulsesPerBeat(const Battery& battery, const std::string& name);
// The verdict on one fault over every scenario run: its first description and how many more.
CheckResult faultCheck(const FaultLog& faults, OutputFault fault, const std::string& name,
                       const std::string& clean);

} // namespace minihost
