/* Description records that a module fills for the host: one pin, and the module itself. */
#ifndef TACTORIUM_FRAMEWORK_PIN_PROPERTIES_H
#define TACTORIUM_FRAMEWORK_PIN_PROPERTIES_H

#include "host/abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filled for one pin by GetPinProperties, in the caller's record. The module writes only the
 * fields it has something for and leaves the rest as it found them. Texts are the module's and
 * live as long as the library. */
typedef struct PinProperties {
    void* variable;           /* module storage carrying the pin's value; shape set by dataType */
    int32_t direction;        /* PinDirection */
    int32_t dataType;         /* PinDataType */
    const char* name;         /* zero-terminated */
    const char* defaultValue; /* zero-terminated; written only for a pin that has a default */
    const char* typeExtra;    /* zero-terminated, e.g. a choice list; only where one exists */
    uint32_t reserved24;      /* never written nor read */
    uint32_t reserved28;      /* never written nor read */
} PinProperties;

#if TCT_LAYOUT_32
TCT_STATIC_ASSERT(sizeof(PinProperties) == 32, "PinProperties is 32 bytes");
TCT_STATIC_ASSERT(offsetof(PinProperties, direction) == 4, "direction at 4");
TCT_STATIC_ASSERT(offsetof(PinProperties, dataType) == 8, "dataType at 8");
TCT_STATIC_ASSERT(offsetof(PinProperties, name) == 12, "name at 12");
TCT_STATIC_ASSERT(offsetof(PinProperties, defaultValue) == 16, "defaultValue at 16");
TCT_STATIC_ASSERT(offsetof(PinProperties, typeExtra) == 20, "typeExtra at 20");
TCT_STATIC_ASSERT(offsetof(PinProperties, reserved24) == 24, "reserved at 24");
#endif

/* The first three words of the host's module-description record; the rest of it is the
 * host's, and the module neither writes nor reads it. */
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
