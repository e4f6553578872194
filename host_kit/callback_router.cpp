#include "host_kit/callback_router.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace tactorium::hostkit {

namespace {

// Every access is a relaxed atomic: the table needs atomicity only, never ordering. A slot is
// claimed by attach before it stores the handler, and a request for the record comes only from
// a call into the instance that the host has ordered after the attach, so it always finds the
// handler in place. The router itself orders nothing between threads, so a race detector still
// sees whatever instances on different threads share.
struct Slot {
    std::atomic<HostRecord*> record{nullptr};
    std::atomic<RequestHandler*> handler{nullptr};
};

std::array<Slot, CallbackRouter::capacity> slots;
// Slots below this index have been used: lookups scan no further.
std::atomic<std::size_t> slotsInUse{0};
std::atomic<long> strays{0};

// `record` is not null: an empty slot's is.
RequestHandler* handlerOf(HostRecord* record) noexcept {
    const std::size_t used = slotsInUse.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < used; ++i) {
        if (slots[i].record.load(std::memory_order_relaxed) == record) {
            return slots[i].handler.load(std::memory_order_relaxed);
        }
    }
    return nullptr;
}

// What each request means, read from the callback's arguments in this one place, but for the
// time request, which route() tells apart before the lookup. A request whose arguments are not
// those its code carries goes to answerOther as it came, the time request's other forms too.
std::intptr_t decode(RequestHandler& handler, HostRecord* record, std::int32_t code,
                     std::int32_t index, std::int32_t value, void* pointer, float opt) noexcept {
    const bool bare = index == 0 && value == 0 && pointer == nullptr;
    if (opt == 0.0f) {
        switch (code) {
        case HostRequestSetOutputStatus:
            // The sample time travels in the pointer argument.
            handler.outputChanged(
                record, index, value,
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
            return 0;
        case HostRequestGetSampleClock:
            if (bare) {
                return static_cast<std::intptr_t>(handler.answerSampleClock(record));
            }
            break;
        case HostRequestGetPinCount:
            if (bare) {
                return handler.answerPinCount(record);
            }
            break;
        default:
            break;
        }
    }
    return handler.answerOther(record, code, index, value, pointer, opt);
}

// The handler attached to `record`; null, and the request counted as stray, when there is none.
RequestHandler* routed(HostRecord* record) noexcept {
    RequestHandler* handler = record != nullptr ? handlerOf(record) : nullptr;
    if (handler == nullptr) {
        strays.fetch_add(1, std::memory_order_relaxed);
    }
    return handler;
}

// Every request but the one route() takes itself.
[[gnu::noinline]] std::intptr_t routeOther(HostRecord* record, std::int32_t code,
                                           std::int32_t index, std::int32_t value, void* pointer,
                                           float opt) noexcept {
    RequestHandler* handler = routed(record);
    return handler != nullptr ? decode(*handler, record, code, index, value, pointer, opt) : 0;
}

std::intptr_t TCT_CDECL route(HostRecord* record, std::int32_t code, std::int32_t index,
                              std::int32_t value, void* pointer, float opt) {
    // The request an instance may make on every call is told apart before the lookup, which
    // then has nothing else to keep, in one test of its integer arguments and one of the
    // option's bits: opt == 0.0f holds for either zero, the sign bit aside.
    std::uint32_t optBits;
    std::memcpy(&optBits, &opt, sizeof optBits);
    if ((static_cast<std::uint32_t>(code ^ HostRequestGetTimeInfo) |
         static_cast<std::uint32_t>(index) |
         static_cast<std::uint32_t>(value ^ TIME_INFO_REQUEST_MASK) | (optBits << 1)) == 0 &&
        pointer == nullptr) {
        RequestHandler* handler = routed(record);
        return handler != nullptr ? reinterpret_cast<std::intptr_t>(handler->answerTimeInfo(record))
                                  : 0;
    }
    return routeOther(record, code, index, value, pointer, opt);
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
        if (slots[i].record.compare_exchange_strong(empty, record, std::memory_order_relaxed)) {
            slots[i].handler.store(&handler, std::memory_order_relaxed);
            std::size_t used = slotsInUse.load(std::memory_order_relaxed);
            while (used < i + 1 &&
                   !slotsInUse.compare_exchange_weak(used, i + 1, std::memory_order_relaxed)) {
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
    const std::size_t used = slotsInUse.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < used; ++i) {
        if (slots[i].record.load(std::memory_order_relaxed) == record) {
            slots[i].handler.store(nullptr, std::memory_order_relaxed);
            slots[i].record.store(nullptr, std::memory_order_relaxed);
            return;
        }
    }
}

long CallbackRouter::strayRequests() noexcept {
    return strays.load(std::memory_order_relaxed);
}

} // namespace tactorium::hostkit
