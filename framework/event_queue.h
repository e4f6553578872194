// The instance's events, in order of non-decreasing time.
#pragma once

#include "framework/module_event.h"

#include <cstdint>

namespace tactorium {

// A singly linked list that owns its events. Times compare as plain unsigned numbers; a new
// event goes after every queued event with an equal or earlier time. Destroying the queue
// releases what is still in it without handling anything.
class EventQueue {
  public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    void insert(ModuleEvent* event);
    bool empty() const { return first == nullptr; }
    const ModuleEvent* front() const { return first; }
    // Unlinks the first event and hands it, with its ownership, to the caller.
    ModuleEvent* popFront();
    // Every event earlier than `clock` is moved up to it; the order stays as it was.
    void moveUpTo(std::uint32_t clock);

  private:
    ModuleEvent* first = nullptr;
    // The last event, or null with an empty queue. A host queues in time order, and an event
    // not earlier than the last goes straight behind it instead of after a walk of the queue.
    ModuleEvent* last = nullptr;
};

} // namespace tactorium
