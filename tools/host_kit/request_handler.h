// The host's side of one or more instances: what answers the requests they make through the
// host's callback.
#pragma once

#include "host/host_request.h"

#include <cstdint>

namespace hostkit {

// Called by the CallbackRouter for every request of an instance attached to it, on the thread
// of the host's call into that instance that the request comes from (see host_request.h):
// from processEntry while audio runs, so a handler meant for real time answers without
// allocating, locking or calling the system. `record` tells which instance is asking.
class RequestHandler {
  public:
    virtual std::intptr_t answer(HostRecord* record, std::int32_t code, std::int32_t index,
                                 std::int32_t value, void* pointer, float opt) noexcept = 0;

  protected:
    RequestHandler() = default;
    RequestHandler(const RequestHandler&) = default;
    RequestHandler& operator=(const RequestHandler&) = default;
    ~RequestHandler() = default;
};

} // namespace hostkit
