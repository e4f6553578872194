/* The status that travels with a pin's value: in a pin event from the host, and in every
 * output announcement from the module. */
#ifndef TACTORIUM_HOST_PIN_STATUS_H
#define TACTORIUM_HOST_PIN_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Any other status a host delivers is stored with the value and passed on unexamined. */
typedef enum PinStatus {
    PinStatusStatic = 0,
    /* A pin holds it only while the module's hook for that value runs, then falls back to
     * Static. Every output announcement carries it. */
    PinStatusOneOff = 1
} PinStatus;

#ifdef __cplusplus
}
#endif

#endif
