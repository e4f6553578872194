/* What every toy module of minihost's tests is, written straight on the plain C boundary: a
 * record made by hand, four audio outputs named like the clock's and a "Pulse Divide" input,
 * and the requests answered alike by every toy. Each toy embeds a ToyBase first in its own
 * state, says what makes it that toy in a ToyKind, and writes only its process entry. */
#ifndef TACTORIUM_TESTS_MINIHOST_TOY_BASE_H
#define TACTORIUM_TESTS_MINIHOST_TOY_BASE_H

#include "host/host_record.h"
#include "host/host_request.h"

#include <stddef.h>
#include <stdint.h>

/* Every toy exports the host's entry under the name main, which is no C program's main. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmain"
#endif

#define TOY_OUTPUTS 4

typedef struct ToyBase ToyBase;

typedef struct ToyKind {
    const char* name;       /* the module's name */
    const char* identifier; /* and its identifier */
    const char* choices;    /* the choice list of "Pulse Divide", whose default is 4 */
    /* What a "Pulse Divide" event for sample `time` of the host's clock does when it is
     * queued. */
    void (*takeDivide)(ToyBase* toy, int32_t value, uint32_t time);
} ToyKind;

struct ToyBase {
    HostRecord record;
    HostCallback host;
    const ToyKind* kind;
    float* buffers[TOY_OUTPUTS];
    int16_t divide;
    uint32_t clock; /* the host's sample clock at the start of the next block */
    float rate;     /* the sample rate; 0 until the host sets one */
};

/* A toy of `size` bytes, which begin with its ToyBase, zeroed but for the record, the host,
 * its kind and a divide of 4; null when there is no memory. Close frees it. */
ToyBase* toyCreate(size_t size, HostCallback callback, const ToyKind* kind, ProcessEntry process);

/* The host's answer to a request; 0 without a host. */
intptr_t toyAsk(ToyBase* toy, int32_t code, int32_t index, int32_t value, void* pointer);

/* Tells the host that output `pin` changes at sample `time` of its clock. */
void toyAnnounce(ToyBase* toy, int32_t pin, uint32_t time);

/* The divide a "Pulse Divide" event sets when it is one the clock can have, 1 to 64, taken at
 * once whatever its time. */
void toyTakeClockDivide(ToyBase* toy, int32_t value, uint32_t time);

#endif
