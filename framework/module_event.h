// One queued event, and the deferred call that a module can queue for itself.
#pragma once

#include "framework/bound_routine.h"
#include "host/host_event.h"

#include <cstdint>

namespace tactorium {

// A call of a module routine waiting in the queue. Made only by scheduleCall; owned by its
// event until the call has run. The routine is bound to the instance that scheduled it.
struct DeferredCall {
    explicit DeferredCall(BoundRoutine<> routine) : routine(routine) {}

    void run() const { routine(); }

    BoundRoutine<> routine;
};

// Events live in the instance's event pool (EventQueue) and go back to it once handled; an
// event handed out again keeps its old fields, except the call record, until they are set.
struct ModuleEvent {
    std::uint32_t time = 0; // sample time at which the event takes effect
    std::int32_t type = 0;  // EventType; any other code is handled as nothing
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::uintptr_t extra = 0; // pin index, or the address of `call` for a scheduled call
    // The record of a call queued by scheduleCall, owned by this event and released by the
    // queue when the event goes back to the pool; null for every event that came from the
    // host, so that a host's word in `extra` is never run.
    DeferredCall* call = nullptr;
    // The pool's link while the event is free; the queue itself is an array.
    ModuleEvent* next = nullptr;
};

} // namespace tactorium
