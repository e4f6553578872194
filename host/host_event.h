/* The event record that the host passes with QueueEvent, and the event types. */
#ifndef TACTORIUM_HOST_HOST_EVENT_H
#define TACTORIUM_HOST_HOST_EVENT_H

#include "host/abi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What an event does when its time comes. Compared as written; any other code, 1 among them,
 * is handled as nothing. */
typedef enum EventType {
    /* value1: the PinStatus; value2: the value, stored by the pin's data type; extra: the pin
     * index. An index outside the pin array does nothing. */
    EventTypePinStatus = 0,
    /* value1 and the low 16 bits of value2 go to the module's hook, unexamined. */
    EventTypeHook = 2,
    /* The module's own calls, which it schedules for itself; one that comes from the host
     * is dropped unrun. */
    EventTypeDeferredCall = 3
} EventType;

/* Owned by the host, which may reuse it as soon as QueueEvent returns: the module copies the
 * five words at once. */
typedef struct HostEvent {
    uint32_t time;  /* sample time at which the event takes effect */
    int32_t type;   /* EventType */
    int32_t value1; /* first value; the PinStatus of a pin event */
    int32_t value2; /* second value; the delivered value of a pin event */
    uint32_t extra; /* the pin index of a pin event */
} HostEvent;

TCT_STATIC_ASSERT(sizeof(HostEvent) == 20, "HostEvent is five 32-bit words");

#ifdef __cplusplus
}
#endif

#endif
