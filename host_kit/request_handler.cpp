/*
 * Supplies the answers for a handler that overrides nothing: an output change is ignored, and each
 * question gets 0 or null, without a look at the record or the arguments.
 */
#include "host_kit/request_handler.h"

namespace tactorium::hostkit {

void RequestHandler::outputChanged(HostRecord*, std::int32_t, std::int32_t,
                                   std::uint32_t) noexcept {}

std::uint32_t RequestHandler::answerSampleClock(HostRecord*) noexcept {
    return 0;
}

std::intptr_t RequestHandler::answerPinCount(HostRecord*) noexcept {
    return 0;
}

const TimeInfo* RequestHandler::answerTimeInfo(HostRecord*) noexcept {
    return nullptr;
}

std::intptr_t RequestHandler::answerOther(HostRecord*, std::int32_t, std::int32_t, std::int32_t,
                                          void*, float) noexcept {
    return 0;
}

} // namespace tactorium::hostkit
