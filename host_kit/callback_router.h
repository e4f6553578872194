// The one way from the host's callback back to a host object. The callback carries no context
// of its own, only the calling instance's record, so the router keeps a table of records and
// the handlers attached to them.
#pragma once

#include "host_kit/request_handler.h"

#include "host/host_request.h"

#include <cstddef>

namespace tactorium::hostkit {

// A table of fixed size, shared by every host in the process and safe to use from several
// threads at once without a lock: attach and detach claim and free a slot atomically, and a
// request looks its record up with atomic loads only. Nothing here allocates, locks or calls
// the system, so a host inside a real-time plug-in can route its requests through it.
//
// What it relies on: a record is attached before the first call into its instance, by a
// thread whose attach the host orders before those calls (as any host orders making an
// instance before using it), and detached before its Close, so that a record freed by Close
// and handed out again is never routed to the old handler.
class CallbackRouter {
  public:
    // Records attached at one time, across all hosts of the process.
    static constexpr std::size_t capacity = 256;

    // The callback to hand to `main`: it passes each request to the handler attached to the
    // calling record and answers what it answers. A request with a record that nobody has
    // attached (or no longer has) answers 0 and is counted as stray.
    static HostCallback callback() noexcept;

    // Routes the requests of `record` to `handler` until detach. Call it right after `main`
    // returns, before the first call into the instance; a request made while `main` itself
    // runs is stray. False, and nothing attached, when the table is full.
    static bool attach(HostRecord* record, RequestHandler& handler) noexcept;
    // Before the instance's Close, or before the handler goes; unknown records are ignored.
    static void detach(HostRecord* record) noexcept;

    // Requests that came with a record no handler was attached to, since the program began.
    static long strayRequests() noexcept;
};

} // namespace tactorium::hostkit
