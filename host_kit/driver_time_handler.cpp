/*
 * Forwards each time request to the driver, answering null without one.
 */
#include "host_kit/driver_time_handler.h"

namespace tactorium::hostkit {

const TimeInfo* DriverTimeHandler::answerTimeInfo(HostRecord*) noexcept {
    return driver != nullptr ? driver->answerTimeInfo() : nullptr;
}

} // namespace tactorium::hostkit
