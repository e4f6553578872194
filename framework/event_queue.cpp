/*
 * Keeps queued events as a sorted run of pointers inside an array, so inserting or removing one
 * moves pointers and not the events. The events themselves live in blocks that stay at fixed
 * addresses until destruction, while the pointer array is replaced on each growth. Free events are
 * chained through their next field, and growth adds to that chain.
 */
#include "framework/event_queue.h"

#include <algorithm>
#include <limits>
#include <new>

namespace tactorium {

namespace {

bool earlier(std::uint32_t time, const ModuleEvent* event) {
    return time < event->time;
}

} // namespace

EventQueue::~EventQueue() {
    for (std::uint32_t i = head; i < tail; ++i) {
        delete slots[i]->call;
    }
    for (std::uint32_t i = 0; i < blockCount; ++i) {
        delete[] blocks[i];
    }
    delete[] slots;
}

bool EventQueue::reserve(std::uint32_t count) {
    return count <= size || grow(count - size);
}

bool EventQueue::grow(std::uint32_t count) {
    // Keeps size + count within half the 32-bit range, so the sum cannot wrap.
    if (blockCount == maxBlocks || count > std::numeric_limits<std::uint32_t>::max() / 2 - size) {
        return false;
    }
    auto* block = new (std::nothrow) ModuleEvent[count];
    auto* grown = new (std::nothrow) ModuleEvent*[size + count];
    if (block == nullptr || grown == nullptr) {
        // Either allocation may have succeeded alone; deleting the null one does nothing, and no
        // member has changed yet.
        delete[] block;
        delete[] grown;
        return false;
    }
    std::copy(slots + head, slots + tail, grown);
    delete[] slots;
    slots = grown;
    tail -= head;
    head = 0;
    size += count;
    blocks[blockCount++] = block;
    for (std::uint32_t i = 0; i < count; ++i) {
        block[i].next = freeEvents;
        freeEvents = &block[i];
    }
    return true;
}

void EventQueue::releaseCall(ModuleEvent* event) {
    delete event->call;
    event->call = nullptr;
}

void EventQueue::moveToStart() {
    std::copy(slots + head, slots + tail, slots);
    tail -= head;
    head = 0;
}

void EventQueue::insertBefore(ModuleEvent* event) {
    // Upper bound puts the event after those of equal time. With times 10, 20, 30, 40 in slots 2
    // to 5, a 15 lands at slot 3: one event before it, three after, so 10 shifts to slot 1 and 15
    // takes slot 2.
    ModuleEvent** at = std::upper_bound(slots + head, slots + tail, event->time, earlier);
    // Whichever side of the place is shorter moves by one slot.
    if (head > 0 && at - (slots + head) < (slots + tail) - at) {
        std::copy(slots + head, at, slots + head - 1);
        --head;
        *(at - 1) = event;
        return;
    }
    if (tail == size) {
        // No room behind: the queue moves to the start of the array first.
        const auto place = at - (slots + head);
        moveToStart();
        at = slots + place;
    }
    std::copy_backward(at, slots + tail, slots + tail + 1);
    *at = event;
    ++tail;
}

void EventQueue::moveUpTo(std::uint32_t clock) {
    // The events earlier than the clock are the front of the queue.
    for (std::uint32_t i = head; i < tail && slots[i]->time < clock; ++i) {
        // Later events are already at or past the clock, so the order holds.
        slots[i]->time = clock;
    }
}

} // namespace tactorium
