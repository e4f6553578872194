/* A deliberately broken module for minihost's own tests, written straight on the plain C
 * boundary: a record made by hand, four audio outputs and a "Pulse Divide" input like the
 * clock's. It writes a steady level, announced once, into every sample of every block, and
 * then breaks one rule, chosen when it is built:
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
#include "host/host_event.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"

#include <math.h>
#include <stdlib.h>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmain"
#endif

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

#define TOY_OUTPUTS 4
#define TOY_LEVEL 0.25f

typedef struct Toy {
    HostRecord record;
    HostCallback host;
    float* buffers[TOY_OUTPUTS];
    int16_t divide;
    uint32_t clock;
    int announced;
} Toy;

static const char* const outputNames[TOY_OUTPUTS] = {"Pulse Out", "Bar Start", "Tempo Out",
                                                     "Transport Run"};

static intptr_t ask(Toy* toy, int32_t code, int32_t index, int32_t value, void* pointer) {
    return toy->host != NULL ? toy->host(&toy->record, code, index, value, pointer, 0.0f) : 0;
}

static void announce(Toy* toy, int32_t pin, uint32_t time) {
    ask(toy, HostRequestSetOutputStatus, pin, PinStatusOneOff, (void*)(uintptr_t)time);
}

static int32_t TCT_CDECL toyDispatch(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                     void* pointer, float opt) {
    Toy* toy = (Toy*)record->module;
    (void)value;
    (void)opt;
    switch (code) {
    case ModuleOpcodeOpen:
    case ModuleOpcodeResume:
        toy->clock = (uint32_t)ask(toy, HostRequestGetSampleClock, 0, 0, NULL);
        return 0;
    case ModuleOpcodeClose:
        free(toy);
        return 1;
    case ModuleOpcodeGetModuleProperties: {
        ModuleProperties* properties = (ModuleProperties*)pointer;
        properties->name = "Toy";
        properties->identifier = "minihost test toy";
        properties->credit = "minihost tests";
        return 1;
    }
    case ModuleOpcodeGetPinProperties: {
        PinProperties* pin = (PinProperties*)pointer;
        if (index >= 0 && index < TOY_OUTPUTS) {
            pin->variable = &toy->buffers[index];
            pin->direction = PinDirectionOutput;
            pin->dataType = PinDataTypeAudioStream;
            pin->name = outputNames[index];
            return 1;
        }
        if (index == TOY_OUTPUTS) {
            pin->variable = &toy->divide;
            pin->direction = PinDirectionInput;
            pin->dataType = PinDataTypeEnumValue;
            pin->name = "Pulse Divide";
            pin->defaultValue = "4";
            pin->typeExtra = "4=4,2=2";
            return 1;
        }
        return 0;
    }
    case ModuleOpcodeQueueEvent: {
        const HostEvent* event = (const HostEvent*)pointer;
        if (event->extra == TOY_OUTPUTS) {
            toy->divide = (int16_t)event->value2;
        }
        return 0;
    }
    case ModuleOpcodeQueryQueueEmpty:
        return 1;
    default:
        return 0;
    }
}

static void TCT_CDECL toyProcess(HostRecord* record, int32_t offset, uint32_t count) {
    Toy* toy = (Toy*)record->module;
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
            announce(toy, pin, toy->clock);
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
            toy->buffers[pin][offset + (int32_t)i] = level;
        }
    }
#if defined(TOY_ANNOUNCES_OUTSIDE)
    if (count > 0) {
        announce(toy, 0, toy->clock + count);
    }
#endif
    toy->clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
#if defined(TOY_CRASHES_IN_MAIN)
    crash();
#elif defined(TOY_EXITS_IN_MAIN)
    exit(TOY_EXIT_STATUS_MAIN);
#elif defined(TOY_HANGS_IN_MAIN)
    hang();
#endif
    Toy* toy = (Toy*)calloc(1, sizeof(Toy));
    if (toy == NULL) {
        return NULL;
    }
    toy->record.magic = HOST_RECORD_MAGIC;
    toy->record.dispatchEntry = toyDispatch;
    toy->record.processEntry = toyProcess;
    toy->record.module = toy;
    toy->record.fixedOne = 1;
    toy->host = callback;
    toy->divide = 4;
    return &toy->record;
}
#endif
