// The instance's events, in order of non-decreasing time, and the pool they come from.
#pragma once

#include "framework/module_event.h"

#include <cstdint>

namespace tactorium {

// Owns every event of an instance. Free events wait in a pool; queued ones sit in an array
// sorted by time, so that the first is taken off in constant time and an insert out of time
// order finds its place by binary search and moves only pointers. Times compare as plain
// unsigned numbers; a new event goes after every queued event with an equal or earlier time.
//
// The pool grows only in acquire, when no free event is left, by as many events as it already
// holds; the array grows with it, so insert never allocates. Nothing is given back before the
// queue is destroyed, which releases every event, and the call record of any still queued,
// without handling anything.
//
// Hidden, so that position-independent 32-bit code calls its out-of-line operations directly:
// a call that might go through the procedure linkage table sets up the table's register first,
// in every operation that inlines the queue's fast paths.
class __attribute__((visibility("hidden"))) EventQueue {
  public:
    // What an instance reserves at Open, and the pool's first growth where nothing was.
    static constexpr std::uint32_t initialCapacity = 64;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    // Grows the pool to at least `count` events; false, and nothing changed, without memory.
    bool reserve(std::uint32_t count);
    // An event without a call record, the caller's until it is inserted or released; its
    // other fields are left from its last use for the caller to set. Null where the pool is
    // empty and cannot grow.
    ModuleEvent* acquire() {
        if (freeEvents == nullptr && !grow(size != 0 ? size : initialCapacity)) {
            return nullptr;
        }
        ModuleEvent* event = freeEvents;
        freeEvents = event->next;
        return event;
    }
    // Takes back an event that is not queued, releasing its call record if it has one.
    void release(ModuleEvent* event) {
        if (event->call != nullptr) {
            releaseCall(event);
        }
        event->next = freeEvents;
        freeEvents = event;
    }

    // Takes ownership of an event from acquire.
    void insert(ModuleEvent* event) {
        if (head != tail && event->time < slots[tail - 1]->time) {
            insertBefore(event);
            return;
        }
        if (tail == size) {
            moveToStart();
        }
        slots[tail++] = event;
    }
    bool empty() const { return head == tail; }
    const ModuleEvent* front() const { return head != tail ? slots[head] : nullptr; }
    // Unlinks the first event and hands it to the caller, who releases it when done.
    ModuleEvent* popFront() {
        if (head == tail) {
            return nullptr;
        }
        ModuleEvent* event = slots[head++];
        if (head == tail) {
            head = 0;
            tail = 0;
        }
        return event;
    }
    // Every event earlier than `clock` is moved up to it; the order stays as it was.
    void moveUpTo(std::uint32_t clock);

  private:
    // One growth of the pool: `count` more events, and an array for all of them.
    bool grow(std::uint32_t count);
    // insert for an event earlier than the last queued one.
    void insertBefore(ModuleEvent* event);
    // Moves the queued events to the start of the array.
    void moveToStart();
    static void releaseCall(ModuleEvent* event);

    // The queued events are slots[head] .. slots[tail - 1]; the array has a slot for every
    // event of the pool, so an insert always has room once the queue is moved to its start.
    ModuleEvent** slots = nullptr;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t size = 0;
    ModuleEvent* freeEvents = nullptr;
    // Every growth at least doubles the pool, so this many blocks are more than memory holds.
    static constexpr std::uint32_t maxBlocks = 32;
    ModuleEvent* blocks[maxBlocks] = {};
    std::uint32_t blockCount = 0;
};

} // namespace tactorium
