/* The library's entry: creating an instance, and the two entries of its HostRecord. */
#ifndef TACTORIUM_HOST_ENTRY_H
#define TACTORIUM_HOST_ENTRY_H

#include "host/host_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new clock instance with this callback (which may be null); the address of its record, or
 * null when there is no memory for it. The exported `main` forwards here. */
HostRecord* TCT_CDECL createModuleInstance(HostCallback callback);

/* The record's request entry. Close destroys the instance and answers 1. */
int32_t TCT_CDECL dispatchEntry(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                void* pointer, float opt);

/* The record's audio entry. */
void TCT_CDECL processEntry(HostRecord* record, int32_t bufferOffset, uint32_t sampleCount);

#ifdef __cplusplus
}
#endif

#endif
