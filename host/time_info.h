/* The part of the host's time-information record that the module reads. */
#ifndef TACTORIUM_HOST_TIME_INFO_H
#define TACTORIUM_HOST_TIME_INFO_H

#include "host/abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of GetTimeInfo's request: bits 9 and 10. */
#define TIME_INFO_REQUEST_MASK 0x600

/* Bit of `flags` set while the host's transport runs. */
#define TIME_INFO_TRANSPORT_RUNNING 0x2u

/* Owned by the host, answered to GetTimeInfo. The module reads it at once, only these three
 * fields, never writes it and never keeps its address past the request. */
typedef struct TimeInfo {
    uint8_t reserved0[24];  /* host's; not read */
    double beatPosition;    /* beats, at index 0 of the host's current buffers */
    double tempo;           /* beats per minute */
    uint8_t reserved40[44]; /* host's; not read */
    uint32_t flags;         /* TIME_INFO_TRANSPORT_RUNNING; only the lowest byte is read */
} TimeInfo;

TCT_STATIC_ASSERT(offsetof(TimeInfo, beatPosition) == 24, "beatPosition at 24");
TCT_STATIC_ASSERT(offsetof(TimeInfo, tempo) == 32, "tempo at 32");
TCT_STATIC_ASSERT(offsetof(TimeInfo, flags) == 84, "flags at 84");

#ifdef __cplusplus
}
#endif

#endif
