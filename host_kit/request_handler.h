// The host's side of one or more instances: what answers the requests they make through the
// host's callback, one operation per service, each with the arguments its code carries.
#pragma once

#include "host/host_record.h"
#include "host/time_info.h"

#include <cstdint>

namespace tactorium::hostkit {

// Called by the CallbackRouter, which has read the request's code and arguments, on the thread
// of the host's call into the instance that the request comes from (see host_request.h): from
// processEntry while audio runs, so a handler meant for real time answers without allocating,
// locking or calling the system. `record` tells which instance is asking. A handler overrides
// what it answers; every other service answers as an instance created without a callback
// takes it, with 0 or null.
class RequestHandler {
  public:
    // Output `pin` changed its level to `status` at sample time `time`.
    virtual void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                               std::uint32_t time) noexcept;
    // The sample time of the next block's first sample.
    virtual std::uint32_t answerSampleClock(HostRecord* record) noexcept;
    // The number of pins the host holds for the instance. Address-sized, as the callback's
    // answer is: an instance must cope with any count the host gives.
    virtual std::intptr_t answerPinCount(HostRecord* record) noexcept;
    // The time information for the buffers of the call in progress, or null when the host has
    // none. The instance reads it at once and never keeps the address, so it need only stay
    // valid until the request returns.
    virtual const TimeInfo* answerTimeInfo(HostRecord* record) noexcept;
    // Any other request, with its arguments as the callback gave them: a code none of the
    // operations above stands for, or one whose arguments are not those its code carries.
    virtual std::intptr_t answerOther(HostRecord* record, std::int32_t code, std::int32_t index,
                                      std::int32_t value, void* pointer, float opt) noexcept;

  protected:
    RequestHandler() = default;
    RequestHandler(const RequestHandler&) = default;
    RequestHandler& operator=(const RequestHandler&) = default;
    ~RequestHandler() = default;
};

} // namespace tactorium::hostkit
