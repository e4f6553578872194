// The event queue side of ModuleBase: the module's own queueing, block splitting, handling and
// realignment.
#include "framework/module_base.h"
#include "host/host_event.h"

#include <new>

namespace tactorium {

void ModuleBase::insertEvent(ModuleEvent* event) {
    eventQueue.insert(event);
}

void ModuleBase::scheduleCall(std::uint32_t time, BoundRoutine<> routine) {
    ModuleEvent* event = acquireEvent();
    if (event == nullptr) {
        return;
    }
    event->call = new (std::nothrow) DeferredCall(routine);
    if (event->call == nullptr) {
        eventQueue.release(event);
        return;
    }
    event->time = time;
    event->type = EventTypeDeferredCall;
    event->value1 = 0;
    event->value2 = 0;
    event->extra = reinterpret_cast<std::uintptr_t>(event->call);
    insertEvent(event);
}

void ModuleBase::process(std::int32_t bufferOffset, std::uint32_t sampleCount) noexcept {
    if (eventQueue.empty()) {
        const std::uint32_t end = sampleClock + sampleCount;
        subProcess(bufferOffset, sampleCount);
        sampleClock = end;
        return;
    }
    processSplit(bufferOffset, sampleCount);
}

void ModuleBase::processSplit(std::int32_t bufferOffset, std::uint32_t sampleCount) noexcept {
    std::uint32_t clock = sampleClock;
    const std::uint32_t end = clock + sampleCount;
    std::int32_t offset = bufferOffset;

    while (!eventQueue.empty()) {
        const std::uint32_t due = eventQueue.front()->time;
        std::uint32_t chunk = 0;
        if (due < end) {
            // Within the block: the samples up to it first. One stamped before the clock is
            // due at once.
            chunk = due - clock;
            if (chunk > end - clock) {
                chunk = 0;
            }
        } else if (end != clock) {
            // At or after the end: the rest of the block, and the event waits. A call of no
            // samples handles every event at once.
            subProcess(offset, end - clock);
            sampleClock = end;
            return;
        }
        if (chunk != 0) {
            subProcess(offset, chunk);
            clock += chunk;
            sampleClock = clock;
            offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + chunk);
        }
        // The routine may have queued an earlier event meanwhile; the front is the one due.
        ModuleEvent* event = eventQueue.popFront();
        handleEvent(*event);
        eventQueue.release(event);
    }
    subProcess(offset, end - clock);
    sampleClock = end;
}

void ModuleBase::handleEvent(ModuleEvent& event) {
    // The host's values for pins come first, since they are nearly every event.
    if (event.type == EventTypePinStatus) {
        // The count is never negative, so one comparison of the whole word tells whether the
        // array holds the pin.
        if (event.extra < static_cast<std::uintptr_t>(pinCount)) {
            pins[event.extra].onHostStatus(event.value1, event.value2);
        }
        return;
    }
    switch (event.type) {
    case EventTypeHook:
        onHookEvent(event.time, event.value1,
                    static_cast<std::int16_t>(static_cast<std::uint16_t>(event.value2)));
        break;
    case EventTypeDeferredCall:
        runDeferredCall(event);
        break;
    default:
        break;
    }
}

void ModuleBase::runDeferredCall(ModuleEvent& event) {
    if (event.call != nullptr) {
        event.call->run();
        delete event.call;
        event.call = nullptr;
        event.extra = 0;
    }
}

void ModuleBase::resume() {
    sampleClock =
        static_cast<std::uint32_t>(callHost(HostRequestGetSampleClock, 0, 0, nullptr, 0.0f));
    eventQueue.moveUpTo(sampleClock);
}

} // namespace tactorium
