/*
 * Routes the requests that plug-in instances make through one plain callback to the handler
 * attached for the asking record. attach claims a slot in a fixed table shared by the whole
 * process, route looks the record up there and passes the request on, and detach frees the slot
 * again. The table is made of atomics, so a lookup takes no mutex and allocates nothing. A request
 * whose record is null or not found is answered with 0 and counted as a stray.
 */
#include "tools/host_kit/callback_router.h"

#include <array>
#include <atomic>

namespace hostkit {

namespace {

struct Slot {
    // Claimed by attach before it stores the handler; a request for the record comes only
    // after attach has returned, so it always finds the handler in place.
    std::atomic<HostRecord*> record{nullptr};
    std::atomic<RequestHandler*> handler{nullptr};
};

std::array<Slot, CallbackRouter::capacity> slots;
// Slots below this index have been used: lookups scan no further.
std::atomic<std::size_t> slotsInUse{0};
std::atomic<long> strays{0};

RequestHandler* handlerOf(HostRecord* record) noexcept {
    const std::size_t used = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (slots[i].record.load(std::memory_order_acquire) == record) {
            // detach clears the handler before the record, so a matching slot can still give null
            // here; route then counts a stray.
            return slots[i].handler.load(std::memory_order_acquire);
        }
    }
    return nullptr;
}

std::intptr_t TCT_CDECL route(HostRecord* record, std::int32_t code, std::int32_t index,
                              std::int32_t value, void* pointer, float opt) {
    RequestHandler* handler = record != nullptr ? handlerOf(record) : nullptr;
    if (handler == nullptr) {
        strays.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return handler->answer(record, code, index, value, pointer, opt);
}

} // namespace

HostCallback CallbackRouter::callback() noexcept {
    return &route;
}

bool CallbackRouter::attach(HostRecord* record, RequestHandler& handler) noexcept {
    if (record == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        HostRecord* empty = nullptr;
        // The exchange succeeds only where the record is null, so two threads cannot claim one
        // slot. A failed exchange overwrites empty, which is why it is set afresh for each slot.
        if (slots[i].record.compare_exchange_strong(empty, record, std::memory_order_acq_rel)) {
            slots[i].handler.store(&handler, std::memory_order_release);
            // Raises the mark to i + 1 but never lowers it: taking slot 2 moves 2 to 3, while
            // reusing slot 0 leaves 3 as it is. A failed exchange reloads used, so a higher mark
            // from another thread ends the loop.
            std::size_t used = slotsInUse.load(std::memory_order_acquire);
            while (used < i + 1 &&
                   !slotsInUse.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
            }
            return true;
        }
    }
    return false;
}

void CallbackRouter::detach(HostRecord* record) noexcept {
    if (record == nullptr) {
        return;
    }
    const std::size_t used = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < used; ++i) {
        if (slots[i].record.load(std::memory_order_acquire) == record) {
            // The handler goes first: once the record is null attach may claim the slot, and
            // clearing the handler after that would wipe out the new owner's.
            slots[i].handler.store(nullptr, std::memory_order_release);
            slots[i].record.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

long CallbackRouter::strayRequests() noexcept {
    return strays.load(std::memory_order_relaxed);
}

} // namespace hostkit
