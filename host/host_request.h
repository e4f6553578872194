/* How an instance reaches the host: the callback that `main` receives, and its request codes.
 *
 * Caller of every request: the module, only from inside a call that the host is making into
 * the same instance (an entry, or `main` itself), on that call's thread; the comment of a code
 * that comes from given entries names them, and the others come from whichever entry the
 * module asks them in. A module need not send every code. An instance created without a
 * callback sends nothing and takes 0 for every answer. */
#ifndef TACTORIUM_HOST_HOST_REQUEST_H
#define TACTORIUM_HOST_HOST_REQUEST_H

#include "host/host_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's callback. record is always the calling instance's own record and opt is always
 * 0.0; the other arguments are used as the code says and are 0 or null otherwise. The answer
 * is address-sized because GetTimeInfo answers with the address of a TimeInfo. */
typedef intptr_t(TCT_CDECL* HostCallback)(HostRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* pointer, float opt);

typedef enum HostRequest {
    /* From processEntry, at every change of an output's level. index: the pin; value: the
     * PinStatus, always PinStatusOneOff; pointer: the sample time of the change (unsigned
     * 32-bit, carried in the address), inside the block being processed. Answer ignored. */
    HostRequestSetOutputStatus = 0,
    /* index: the pin; a non-zero answer means true. */
    HostRequestQueryPinFlag = 1,
    /* From processEntry, for a pin event on a pin of data type PinDataTypeHostValue. index:
     * the pin; value: the delivered value. */
    HostRequestDeliverPinValue = 2,
    /* From Open and Resume, once each. Answer: the sample time of the next block's first
     * sample, taken as the instance's sample clock. */
    HostRequestGetSampleClock = 3,
    /* index: the pin; value and pointer passed on unexamined. */
    HostRequestPinRequest4 = 4,
    /* index: the pin; answer: the sample time at index 0 of the pin's buffer. */
    HostRequestGetBufferClock = 8,
    /* From processEntry. value: TIME_INFO_REQUEST_MASK. Answer: the address of the host's
     * TimeInfo for the buffers of this call, or null; read at once and never kept. */
    HostRequestGetTimeInfo = 9,
    /* From Open, after GetSampleClock. Answer: the number of pins the host holds for the
     * instance; the pin array holds the larger of it and the declared pins. */
    HostRequestGetPinCount = 14
} HostRequest;

#ifdef __cplusplus
}
#endif

#endif
