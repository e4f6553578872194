/* A toy clock for minihost's own tests, written straight on the plain C boundary: "Pulse Out"
 * is computed sample by sample from the host's beat position, so its rising edges lie on the
 * host's pulse grid, up to a sample late. Built with TOY_CLOCK_SOUND that is all it does; built
 * with TOY_SILENT_AFTER_DIVIDE it goes silent for eight beats after every change of "Pulse
 * Divide", as a clock that loses its phase at a new divide would. Its choices are labelled in
 * words, so a host that took a label for the value would find none. */
#include "host/host_event.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "host/time_info.h"

#include <math.h>
#include <stdlib.h>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmain"
#endif

#define TOY_OUTPUTS 4
#define TOY_PULSE_HIGH 0.5f
#define TOY_SILENT_BEATS 8.0

typedef struct ToyClock {
    HostRecord record;
    HostCallback host;
    float* buffers[TOY_OUTPUTS];
    int16_t divide;
    uint32_t clock;
    float rate;
    float pulseLevel;
    double lastBeat;    /* the host's beat at the end of the last block */
    double silentUntil; /* no pulses before this beat */
} ToyClock;

static const char* const outputNames[TOY_OUTPUTS] = {"Pulse Out", "Bar Start", "Tempo Out",
                                                     "Transport Run"};

static intptr_t ask(ToyClock* toy, int32_t code, int32_t index, int32_t value, void* pointer) {
    return toy->host != NULL ? toy->host(&toy->record, code, index, value, pointer, 0.0f) : 0;
}

static void newDivide(ToyClock* toy, int16_t divide) {
    if (divide == toy->divide) {
        return;
    }
#if defined(TOY_SILENT_AFTER_DIVIDE)
    toy->silentUntil = toy->lastBeat + TOY_SILENT_BEATS;
#endif
    toy->divide = divide;
}

static int32_t TCT_CDECL toyDispatch(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                     void* pointer, float opt) {
    ToyClock* toy = (ToyClock*)record->module;
    (void)value;
    switch (code) {
    case ModuleOpcodeOpen:
    case ModuleOpcodeResume:
        toy->clock = (uint32_t)ask(toy, HostRequestGetSampleClock, 0, 0, NULL);
        return 0;
    case ModuleOpcodeClose:
        free(toy);
        return 1;
    case ModuleOpcodeSetSampleRate:
        toy->rate = opt;
        return 0;
    case ModuleOpcodeGetModuleProperties: {
        ModuleProperties* properties = (ModuleProperties*)pointer;
        properties->name = "Toy clock";
        properties->identifier = "minihost test toy clock";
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
            pin->typeExtra = "8=Eight,4=Four,2=Two,1=One";
            return 1;
        }
        return 0;
    }
    case ModuleOpcodeQueueEvent: {
        /* Taken at once rather than at the event's sample: the checks allow for that. */
        const HostEvent* event = (const HostEvent*)pointer;
        if (event->extra == TOY_OUTPUTS && event->value2 >= 1 && event->value2 <= 64) {
            newDivide(toy, (int16_t)event->value2);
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
    ToyClock* toy = (ToyClock*)record->module;
    const TimeInfo* info = count > 0 ? (const TimeInfo*)ask(toy, HostRequestGetTimeInfo, 0,
                                                            TIME_INFO_REQUEST_MASK, NULL)
                                     : NULL;
    const int usable = info != NULL && isfinite(info->tempo) && info->tempo > 0.0 &&
                       isfinite(info->beatPosition) && toy->rate > 0.0f;
    const double beatsPerSample = usable ? info->tempo / (60.0 * toy->rate) : 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = offset + (int32_t)i;
        if (usable) {
            const double beat = info->beatPosition + (double)at * beatsPerSample;
            const double pulses = beat * toy->divide;
            float level = pulses - floor(pulses) < 0.5 ? TOY_PULSE_HIGH : 0.0f;
            if (beat < toy->silentUntil) {
                level = 0.0f;
            }
            if (level != toy->pulseLevel) {
                ask(toy, HostRequestSetOutputStatus, 0, PinStatusOneOff,
                    (void*)(uintptr_t)(toy->clock + i));
                toy->pulseLevel = level;
            }
            toy->lastBeat = beat;
        }
        toy->buffers[0][at] = toy->pulseLevel;
        for (int32_t pin = 1; pin < TOY_OUTPUTS; ++pin) {
            toy->buffers[pin][at] = 0.0f;
        }
    }
    toy->clock += count;
}

TCT_EXPORT HostRecord* TCT_CDECL main(HostCallback callback) {
    ToyClock* toy = (ToyClock*)calloc(1, sizeof(ToyClock));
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
