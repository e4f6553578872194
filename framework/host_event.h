/* The event record that the host passes with QueueEvent. */
#ifndef TACTORIUM_FRAMEWORK_HOST_EVENT_H
#define TACTORIUM_FRAMEWORK_HOST_EVENT_H

#include "host/abi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
