/* The description record that a module fills for one pin, and the codes written into it. */
#ifndef TACTORIUM_HOST_PIN_PROPERTIES_H
#define TACTORIUM_HOST_PIN_PROPERTIES_H

#include "host/abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PinDirection {
    PinDirectionInput = 0, /* the host delivers values to it with pin events */
    PinDirectionOutput = 1 /* the module writes it */
} PinDirection;

/* What a pin's variable is, and what a value that the host delivers does to it. Any other
 * code stores nothing. */
typedef enum PinDataType {
    PinDataTypeEnumValue = 0,   /* 16-bit integer: the low 16 bits of the value are stored */
    PinDataTypeHostValue = 1,   /* nothing stored: the value goes back with DeliverPinValue */
    PinDataTypeBoolValue = 4,   /* 8-bit truth value: 1 if the value is non-zero, else 0 */
    PinDataTypeAudioStream = 5, /* a slot for the address of a host buffer, written by the host */
    PinDataTypeIntValue = 6     /* 32-bit integer: stored whole */
} PinDataType;

/* Filled for one pin by GetPinProperties, in the caller's record. The module writes only the
 * fields it has something for and leaves the rest as it found them. Texts are the module's and
 * live as long as the library.
 *
 * The typeExtra of an enumerated input (PinDataTypeEnumValue) is its choice list: one or more
 * entries separated by commas, each written "value=label". The value is a whole decimal number
 * that fits 32 signed bits, an optional "-" and digits only; the label, all that follows the
 * first "=" up to the next comma, is what a host shows for the entry: at least one character,
 * any but a comma, spaces included. Nothing else stands between the entries. "8=Eight,4=Four"
 * offers Eight and Four; the host delivers the chosen entry's value, 8 or 4, as a pin value.
 * The pin's defaultValue names an entry by its value, written the same way. */
typedef struct PinProperties {
    /* Module storage carrying the pin's value, shaped by dataType; owned by the module and
     * valid while the instance lives. For an audio output it is the slot into which the host
     * writes its buffer's address, before processEntry and whenever the buffer moves. */
    void* variable;
    int32_t direction;        /* PinDirection */
    int32_t dataType;         /* PinDataType */
    const char* name;         /* zero-terminated */
    const char* defaultValue; /* zero-terminated; written only for a pin that has a default */
    const char* typeExtra;    /* zero-terminated: qualifies the data type (the choice list
                               * above); only where one exists */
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

#ifdef __cplusplus
}
#endif

#endif
