/* How an instance reaches the host: the callback that main receives, and the request codes. */
#ifndef TACTORIUM_HOST_HOST_REQUEST_H
#define TACTORIUM_HOST_HOST_REQUEST_H

#include "host/host_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's callback. record is always the calling instance's own record and opt is always
 * 0.0. The answer is address-sized because GetTimeInfo answers with the address of a TimeInfo. */
typedef intptr_t(TCT_CDECL* HostCallback)(HostRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* pointer, float opt);

typedef enum HostRequest {
    HostRequestSetOutputStatus = 0, /* index: pin; value: PinStatus; pointer: sample time */
    HostRequestQueryPinFlag = 1,    /* index: pin; non-zero answer means true */
    HostRequestDeliverPinValue = 2, /* index: pin; value: the delivered value */
    HostRequestGetSampleClock = 3,  /* answer: sample time of the next block's first sample */
    HostRequestPinRequest4 = 4,     /* index: pin; value and pointer from the caller */
    HostRequestGetBufferClock = 8,  /* index: pin; answer: sample time of buffer index 0 */
    HostRequestGetTimeInfo = 9,     /* value: TIME_INFO_REQUEST_MASK; answer: TimeInfo or null */
    HostRequestGetPinCount = 14     /* answer: the number of pins the host holds */
} HostRequest;

#ifdef __cplusplus
}
#endif

#endif
