/* The dispatch every toy module shares. */
#include "tests/minihost/toy_base.h"

#include "host/host_event.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"

#include <stdlib.h>

/* The position here is both the pin index and the index into buffers. */
static const char* const outputNames[TOY_OUTPUTS] = {"Pulse Out", "Bar Start", "Tempo Out",
                                                     "Transport Run"};

/* Outputs take indexes 0 to 3 and the divide input takes 4; any other index returns 0 and leaves
   pin untouched. */
static int32_t describePin(ToyBase* toy, int32_t index, PinProperties* pin) {
    if (index >= 0 && index < TOY_OUTPUTS) {
        pin->variable = &toy->buffers[index];
        pin->direction = PinDirectionOutput;
        pin->dataType = PinDataTypeAudioStream;
        pin->name = outputNames[index];
        return 1;
    }
    if (index == TOY_OUTPUTS) {
        /* An output gives the address of its buffer pointer, but this gives the address of the
           16-bit value itself. The default text has to agree with the 4 set in toyCreate. */
        pin->variable = &toy->divide;
        pin->direction = PinDirectionInput;
        pin->dataType = PinDataTypeEnumValue;
        pin->name = "Pulse Divide";
        pin->defaultValue = "4";
        pin->typeExtra = toy->kind->choices;
        return 1;
    }
    return 0;
}

static int32_t TCT_CDECL toyDispatch(HostRecord* record, int32_t code, int32_t index, int32_t value,
                                     void* pointer, float opt) {
    ToyBase* toy = (ToyBase*)record->module;
    (void)value;
    switch (code) {
    case ModuleOpcodeOpen:
    case ModuleOpcodeResume:
        /* Process entries advance this count by themselves after each block, so it is read afresh
           here to start level with the host. */
        toy->clock = (uint32_t)toyAsk(toy, HostRequestGetSampleClock, 0, 0, NULL);
        return 0;
    case ModuleOpcodeClose:
        /* The record lies inside this allocation, so neither it nor the toy may be used after
           close. */
        free(toy);
        return 1;
    case ModuleOpcodeSetSampleRate:
        toy->rate = opt;
        return 0;
    case ModuleOpcodeGetModuleProperties: {
        ModuleProperties* properties = (ModuleProperties*)pointer;
        properties->name = toy->kind->name;
        properties->identifier = toy->kind->identifier;
        properties->credit = "minihost tests";
        return 1;
    }
    case ModuleOpcodeGetPinProperties:
        return describePin(toy, index, (PinProperties*)pointer);
    case ModuleOpcodeQueueEvent: {
        const HostEvent* event = (const HostEvent*)pointer;
        /* The event's extra field holds the pin index, here 4; events for other pins are dropped. */
        if (event->extra == TOY_OUTPUTS) {
            toy->kind->takeDivide(toy, event->value2, event->time);
        }
        return 0;
    }
    case ModuleOpcodeQueryQueueEmpty:
        return 1;
    default:
        return 0;
    }
}

ToyBase* toyCreate(size_t size, HostCallback callback, const ToyKind* kind, ProcessEntry process) {
    /* The size is that of the whole toy, such as sizeof(ToyClock), so the fields after the base
       start at zero too and one free releases everything. */
    ToyBase* toy = (ToyBase*)calloc(1, size);
    if (toy == NULL) {
        return NULL;
    }
    toy->record.magic = HOST_RECORD_MAGIC;
    toy->record.dispatchEntry = toyDispatch;
    toy->record.processEntry = process;
    /* Dispatch and process entries receive only the record and find their state again through this
       pointer. */
    toy->record.module = toy;
    toy->record.fixedOne = 1;
    toy->host = callback;
    toy->kind = kind;
    toy->divide = 4;
    return toy;
}

intptr_t toyAsk(ToyBase* toy, int32_t code, int32_t index, int32_t value, void* pointer) {
    return toy->host != NULL ? toy->host(&toy->record, code, index, value, pointer, 0.0f) : 0;
}

void toyAnnounce(ToyBase* toy, int32_t pin, uint32_t time) {
    /* The time travels as a number in the pointer argument; it is not an address to read from. */
    toyAsk(toy, HostRequestSetOutputStatus, pin, PinStatusOneOff, (void*)(uintptr_t)time);
}

void toyTakeClockDivide(ToyBase* toy, int32_t value, uint32_t time) {
    (void)time;
    /* The range is tested before narrowing: 65540 cast to 16 bits would pass as 4. A refused value
       keeps the old divide, and 0 never gets through to code that divides by it. */
    if (value >= 1 && value <= 64) {
        toy->divide = (int16_t)value;
    }
}
