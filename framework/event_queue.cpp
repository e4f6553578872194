#include "framework/event_queue.h"

namespace tactorium {

EventQueue::~EventQueue() {
    while (ModuleEvent* event = popFront()) {
        delete event;
    }
}

void EventQueue::insert(ModuleEvent* event) {
    if (last != nullptr && last->time <= event->time) {
        event->next = nullptr;
        last->next = event;
        last = event;
        return;
    }
    ModuleEvent** link = &first;
    while (*link != nullptr && (*link)->time <= event->time) {
        link = &(*link)->next;
    }
    event->next = *link;
    *link = event;
    if (event->next == nullptr) {
        last = event;
    }
}

ModuleEvent* EventQueue::popFront() {
    ModuleEvent* event = first;
    if (event != nullptr) {
        first = event->next;
        event->next = nullptr;
        if (first == nullptr) {
            last = nullptr;
        }
    }
    return event;
}

void EventQueue::moveUpTo(std::uint32_t clock) {
    for (ModuleEvent* event = first; event != nullptr; event = event->next) {
        if (event->time < clock) {
            event->time = clock;
        }
    }
}

} // namespace tactorium
