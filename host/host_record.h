/* The record that stands for one module instance towards the host, and its two entries.
 *
 * The module owns the record: it is a field of the module object, filled when the object is
 * built, handed to the host by `main` and ended by Close. The host holds its address and calls
 * the two entries through it; the module passes the same address back as the first argument of
 * every call of the host's callback.
 *
 * Threads: the host calls an instance from one thread at a time, and no two calls into one
 * instance overlap; which thread that is may change between calls. The module calls the host's
 * callback only from inside one of these calls, on its thread, and creates no threads and
 * takes no locks. Different instances share nothing and may be called on different threads at
 * the same time.
 *
 * States: an instance is created when `main` returns its record, open from its first Open on,
 * and gone after Close. The entries check neither the state nor `magic`. */
#ifndef TACTORIUM_HOST_HOST_RECORD_H
#define TACTORIUM_HOST_HOST_RECORD_H

#include "host/abi.h"
#include "host/module_opcode.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostRecord HostRecord;

/* Request entry. Caller: the host, in any state before Close, with a code of ModuleOpcode;
 * index, value, pointer and opt are used as that code's comment says and otherwise ignored.
 * Answers as the code says; an unknown code answers 0. Close ends the record: the host does
 * not pass it again. */
typedef int32_t(TCT_CDECL* DispatchEntry)(HostRecord* record, int32_t code, int32_t index,
                                          int32_t value, void* pointer, float opt);

/* Audio entry. Caller: the host, on an open instance, once per stretch of audio: the module
 * produces sampleCount samples (compared unsigned) into each of the host's output buffers from
 * position bufferOffset on, handles the events due in that stretch, and advances its sample
 * clock by sampleCount. Allocates nothing: handled events go back to the instance's pool. */
typedef void(TCT_CDECL* ProcessEntry)(HostRecord* record, int32_t bufferOffset,
                                      uint32_t sampleCount);

/* The value of `magic`: the characters "QXP{" read as a little-endian 32-bit word. */
#define HOST_RECORD_MAGIC 0x5158507Bu

/* 108 bytes in the 32-bit layout. All bytes are zero but the fields written at construction;
 * only the entries read the record, and only `module`. */
struct HostRecord {
    uint32_t magic;              /* HOST_RECORD_MAGIC; written at construction, read by the host */
    DispatchEntry dispatchEntry; /* written at construction; called by the host */
    uint8_t reserved8[12];       /* zero; for the host */
    uint32_t reserved20;         /* zero; for the host */
    uint32_t reserved24;         /* zero; for the host */
    uint32_t reserved28;         /* zero; for the host */
    void* module;                /* the module object holding this record; read by both entries */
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

#ifdef __cplusplus
}
#endif

#endif
