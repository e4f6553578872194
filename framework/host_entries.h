/* The two entries that every module's record holds: thin trampolines from the host's plain
 * calls to the module's operations. Their contracts are those of DispatchEntry and
 * ProcessEntry. */
#ifndef TACTORIUM_FRAMEWORK_HOST_ENTRIES_H
#define TACTORIUM_FRAMEWORK_HOST_ENTRIES_H

#include "host/host_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reaches the module through the record's `module` field. Close destroys the instance and
 * answers 1. */
int32_t TCT_CDECL dispatchEntry(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                void* pointer, float opt);

void TCT_CDECL processEntry(HostRecord* record, int32_t bufferOffset, uint32_t sampleCount);

#ifdef __cplusplus
}
#endif

#endif
