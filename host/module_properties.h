/* The part of the host's module-description record that a module fills. */
#ifndef TACTORIUM_HOST_MODULE_PROPERTIES_H
#define TACTORIUM_HOST_MODULE_PROPERTIES_H

#include "host/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first three words of the host's record, written by GetModuleProperties; the rest of it
 * is the host's, and the module neither writes nor reads it. The texts are the module's and
 * live as long as the library. */
typedef struct ModuleProperties {
    const char* name;       /* zero-terminated */
    const char* identifier; /* zero-terminated */
    const char* credit;     /* zero-terminated */
} ModuleProperties;

#if TCT_LAYOUT_32
TCT_STATIC_ASSERT(sizeof(ModuleProperties) == 12, "ModuleProperties writes three words");
#endif

#ifdef __cplusplus
}
#endif

#endif
