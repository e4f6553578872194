/* A deliberately broken module for minihost's own tests. It writes a steady level, announced
 * once, into every sample of every block, and then breaks one rule, chosen when it is built:
 *   TOY_WRITES_PAST_BLOCK   writes one sample past the end of each block;
 *   TOY_EMITS_NAN           writes NaN into its first output;
 *   TOY_ANNOUNCES_OUTSIDE   announces a change one sample after the end of each block;
 *   TOY_LEAVES_SAMPLE       leaves the last sample of each block unwritten;
 *   TOY_NULL_MAIN           main answers null;
 *   TOY_NO_MAIN             exports no main at all;
 *   TOY_CRASHES_IN_MAIN     main writes where nothing is mapped;
 *   TOY_CRASHES_IN_PROCESS  the first call of process with samples does the same;
 *   TOY_EXITS_IN_MAIN       main ends the process with status 0;
 *   TOY_EXITS_IN_PROCESS    the first call of process with samples ends it with status 42;
 *   TOY_HANGS_IN_MAIN       main never returns;
 *   TOY_HANGS_IN_PROCESS    the first call of process with samples never returns. */
#include "tests/minihost/toy_base.h"

#include <math.h>
#include <stdlib.h>

#if defined(TOY_CRASHES_IN_MAIN) || defined(TOY_CRASHES_IN_PROCESS)
/* An address in the first page, which no process maps: a real fault in every build, and not
 * null, which the undefined-behaviour sanitizer would catch before the store. */
#define TOY_UNMAPPED_ADDRESS ((uintptr_t)64)

static void crash(void) {
    volatile int* volatile nowhere = (volatile int*)TOY_UNMAPPED_ADDRESS;
    *nowhere = 1;
}
#endif

#if defined(TOY_EXITS_IN_MAIN) || defined(TOY_EXITS_IN_PROCESS)
#define TOY_EXIT_STATUS_MAIN 0
#define TOY_EXIT_STATUS_PROCESS 42
#endif

#if defined(TOY_HANGS_IN_MAIN) || defined(TOY_HANGS_IN_PROCESS)
static void hang(void) {
    volatile int forever = 1;
    while (forever) {
    }
}
#endif

#if defined(TOY_NO_MAIN)
/* A library with an export, but not the entry. */
TCT_EXPORT int toyHasNoMain(void) {
    return 1;
}
#elif defined(TOY_NULL_MAIN)
TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    (void)callback;
    return NULL;
}
#else

#define TOY_LEVEL 0.25f

typedef struct Toy {
    ToyBase base;
    int announced;
} Toy;

/* Any value is taken, as the pin's data type stores it. */
static void takeDivide(ToyBase* toy, int32_t value, uint32_t time) {
    (void)time;
    toy->divide = (int16_t)value;
}

static const ToyKind toyKind = {"Toy", "minihost test toy", "4=4,2=2", takeDivide};

static void TCT_CDECL toyProcess(HostRecord* record, int32_t offset, uint32_t count) {
    Toy* toy = (Toy*)record->module;
    ToyBase* base = &toy->base;
    uint32_t written = count;
#if defined(TOY_CRASHES_IN_PROCESS)
    if (count > 0) {
        crash();
    }
#elif defined(TOY_EXITS_IN_PROCESS)
    if (count > 0) {
        exit(TOY_EXIT_STATUS_PROCESS);
    }
#elif defined(TOY_HANGS_IN_PROCESS)
    if (count > 0) {
        hang();
    }
#endif
#if defined(TOY_WRITES_PAST_BLOCK)
    written = count + 1;
#elif defined(TOY_LEAVES_SAMPLE)
    written = count - 1;
#endif
    if (count > 0 && !toy->announced) {
        for (int32_t pin = 0; pin < TOY_OUTPUTS; ++pin) {
            toyAnnounce(base, pin, base->clock);
        }
        toy->announced = 1;
    }
    for (int32_t pin = 0; pin < TOY_OUTPUTS; ++pin) {
        float level = TOY_LEVEL;
#if defined(TOY_EMITS_NAN)
        if (pin == 0) {
            level = nanf("");
        }
#endif
        for (uint32_t i = 0; i < written && count > 0; ++i) {
            base->buffers[pin][offset + (int32_t)i] = level;
        }
    }
#if defined(TOY_ANNOUNCES_OUTSIDE)
    if (count > 0) {
        toyAnnounce(base, 0, base->clock + count);
    }
#endif
    base->clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
#if defined(TOY_CRASHES_IN_MAIN)
    crash();
#elif defined(TOY_EXITS_IN_MAIN)
    exit(TOY_EXIT_STATUS_MAIN);
#elif defined(TOY_HANGS_IN_MAIN)
    hang();
#endif
    ToyBase* toy = toyCreate(sizeof(Toy), callback, &toyKind, toyProcess);
    return toy != NULL ? &toy->record : NULL;
}
#endif
