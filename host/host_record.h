/* The record that stands for one module instance towards the host, and its request codes. */
#ifndef TACTORIUM_HOST_HOST_RECORD_H
#define TACTORIUM_HOST_HOST_RECORD_H

#include "host/abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostRecord HostRecord;

/* Request entry: the host sends every request for the instance through it. code, index and
 * value are signed 32-bit; pointer and opt are used as the code's row in ModuleOpcode says. */
typedef int32_t(TCT_CDECL* DispatchEntry)(HostRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* pointer, float opt);

/* Audio entry: produce sampleCount samples into each of the host's buffers, starting at
 * position bufferOffset. sampleCount is compared unsigned. */
typedef void(TCT_CDECL* ProcessEntry)(HostRecord* record, int32_t bufferOffset,
                                      uint32_t sampleCount);

/* The value of `magic`: the characters "QXP{" read as a little-endian 32-bit word. */
#define HOST_RECORD_MAGIC 0x5158507Bu

struct HostRecord {
    uint32_t magic;              /* HOST_RECORD_MAGIC; written at construction, read by the host */
    DispatchEntry dispatchEntry; /* written at construction; called by the host */
    uint8_t reserved8[12];       /* zero; for the host */
    uint32_t reserved20;         /* zero; for the host */
    uint32_t reserved24;         /* zero; for the host */
    uint32_t reserved28;         /* zero; for the host */
    void* module;                /* the ModuleBase that holds this record; read by both entries */
    uint32_t reserved36;         /* zero; for the host */
    int32_t fixedOne;            /* 1; written at construction, read by the host */
    ProcessEntry processEntry;   /* written at construction; called by the host */
    uint8_t reserved48[60];      /* zero; for the host */
};

#if TCT_LAYOUT_32
TCT_STATIC_ASSERT(sizeof(HostRecord) == 108, "HostRecord is 108 bytes");
TCT_STATIC_ASSERT(offsetof(HostRecord, magic) == 0, "magic at 0");
TCT_STATIC_ASSERT(offsetof(HostRecord, dispatchEntry) == 4, "dispatchEntry at 4");
TCT_STATIC_ASSERT(offsetof(HostRecord, reserved8) == 8, "reserved at 8");
TCT_STATIC_ASSERT(offsetof(HostRecord, reserved20) == 20, "reserved at 20");
TCT_STATIC_ASSERT(offsetof(HostRecord, module) == 32, "module at 32");
TCT_STATIC_ASSERT(offsetof(HostRecord, fixedOne) == 40, "fixedOne at 40");
TCT_STATIC_ASSERT(offsetof(HostRecord, processEntry) == 44, "processEntry at 44");
TCT_STATIC_ASSERT(offsetof(HostRecord, reserved48) == 48, "reserved at 48");
#endif

/* Request codes that the host passes to dispatchEntry. Compared unsigned: a negative code is
 * an unknown one. */
typedef enum ModuleOpcode {
    ModuleOpcodeOpen = 0,                /* build the pin array; answers 0 */
    ModuleOpcodeClose = 1,               /* close and destroy the instance; answers 1 */
    ModuleOpcodeSetSampleRate = 2,       /* opt: samples per second; answers 0 */
    ModuleOpcodeSetBlockSize = 3,        /* value: samples per block; answers 0 */
    ModuleOpcodeRequest4 = 4,            /* pointer: passed on; answers 1 or 0 */
    ModuleOpcodeRequest5 = 5,            /* pointer: passed on; answers 1 or 0 */
    ModuleOpcodeGetPinProperties = 6,    /* index, pointer to PinProperties; 1 if the pin exists */
    ModuleOpcodeQueueEvent = 7,          /* pointer to HostEvent, copied at once; answers 0 */
    ModuleOpcodeResume = 8,              /* realign to the host's sample clock; answers 0 */
    ModuleOpcodeGetModuleProperties = 9, /* pointer to ModuleProperties; answers 1 or 0 */
    ModuleOpcodeQueryQueueEmpty = 10     /* 1 if no event is queued, else 0 */
} ModuleOpcode;

#ifdef __cplusplus
}
#endif

#endif
