#include "framework/module_base.h"

#include "framework/host_entries.h"
#include "host/host_event.h"
#include "host/module_opcode.h"

#include <cstring>
#include <new>

namespace tactorium {

namespace {

// Any nonzero byte becomes exactly 1, so a truth value of 0x80 answers 1, not 128.
TruthValue normalised(TruthValue truth) {
    return truth != 0 ? 1 : 0;
}

} // namespace

ModuleBase::ModuleBase(HostCallback callback)
    : hostCallback(callback), subProcess(BlockRoutine::bind<&ModuleBase::idle>(*this)) {
    // Every field not assigned below reads as zero to the host.
    std::memset(&hostRecord, 0, sizeof hostRecord);
    hostRecord.magic = HOST_RECORD_MAGIC;
    hostRecord.dispatchEntry = &dispatchEntry;
    // Stored as a ModuleBase pointer, because the entries cast the untyped field straight back to
    // that type.
    hostRecord.module = this;
    hostRecord.fixedOne = 1;
    hostRecord.processEntry = &processEntry;
}

ModuleBase::~ModuleBase() {
    // Only the pins need freeing by hand; the event queue's own destructor frees the events.
    releasePins();
}

void ModuleBase::onPinStatusChange(Pin&) {}

void ModuleBase::queueHostEvent(const void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    ModuleEvent* event = acquireEvent();
    if (event == nullptr) {
        return;
    }
    const auto& hostEvent = *static_cast<const HostEvent*>(pointer);
    event->time = hostEvent.time;
    event->type = hostEvent.type;
    event->value1 = hostEvent.value1;
    event->value2 = hostEvent.value2;
    event->extra = hostEvent.extra;
    eventQueue.insert(event);
}

std::int32_t ModuleBase::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* pointer, float opt) noexcept {
    // A host queues an event for every value it delivers, many to a block: that code is
    // tested ahead of the others, whose table position-independent 32-bit code reaches through
    // a register it sets up first.
    if (opcode != ModuleOpcodeQueueEvent) {
        return answerRequest(opcode, index, value, pointer, opt);
    }
    queueHostEvent(pointer);
    return 0;
}

std::int32_t ModuleBase::answerRequest(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                       void* pointer, float opt) {
    switch (static_cast<std::uint32_t>(opcode)) {
    case ModuleOpcodeOpen:
        open();
        return 0;
    case ModuleOpcodeClose:
        close();
        return 0;
    case ModuleOpcodeSetSampleRate:
        setSampleRate(opt);
        return 0;
    case ModuleOpcodeSetBlockSize:
        setBlockSize(value);
        return 0;
    case ModuleOpcodeRequest4:
        return normalised(answerRequest4(pointer));
    case ModuleOpcodeRequest5:
        return normalised(answerRequest5(pointer));
    case ModuleOpcodeGetPinProperties:
        // A host that passes no record gets no description rather than a write through null.
        if (pointer == nullptr) {
            return 0;
        }
        return normalised(getPinProperties(index, static_cast<PinProperties*>(pointer)));
    case ModuleOpcodeResume:
        resume();
        return 0;
    case ModuleOpcodeGetModuleProperties:
        if (pointer == nullptr) {
            return 0;
        }
        return normalised(getModuleProperties(static_cast<ModuleProperties*>(pointer)));
    case ModuleOpcodeQueryQueueEmpty:
        return queueEmpty() ? 1 : 0;
    default:
        return 0;
    }
}

void ModuleBase::open() {
    sampleClock =
        static_cast<std::uint32_t>(callHost(HostRequestGetSampleClock, 0, 0, nullptr, 0.0f));
    buildPins();
    // The events a host queues at once come from here; without memory for them now, the pool
    // grows when the first event comes.
    eventQueue.reserve(EventQueue::initialCapacity);
}

// Counts the declared pins, settles the total with the host, then allocates and fills the array.
// With 3 declared pins and a host count of 5, pins 3 and 4 take the data type and variable of pin
// 2.
void ModuleBase::buildPins() {
    PinProperties record;
    std::int32_t declared = 0;
    while (declared < maxPinCount && getPinProperties(declared, &record) != 0) {
        ++declared;
    }

    // The host's answer is address-sized; any count outside the int32 range is too large too.
    const std::intptr_t hostCount = callHost(HostRequestGetPinCount, 0, 0, nullptr, 0.0f);
    std::int32_t total = declared;
    // A host count at or below the declared one, zero or negative included, leaves the declared
    // count standing.
    if (hostCount > declared && hostCount <= maxPinCount) {
        total = static_cast<std::int32_t>(hostCount);
    }

    // A second Open replaces the first array.
    releasePins();
    pins = total > 0 ? new (std::nothrow) Pin[total] : nullptr;
    // Without memory for the host's extra pins, the declared ones alone are tried.
    if (pins == nullptr && total > declared) {
        total = declared;
        pins = total > 0 ? new (std::nothrow) Pin[total] : nullptr;
    }
    // releasePins has already set the count to 0, so getPin answers null for every index.
    if (pins == nullptr) {
        return;
    }
    pinCount = total;

    std::int32_t j = 0;
    // The properties are asked for again because the record held only the latest answer. Should
    // the operation now refuse an index sooner, the remaining pins are filled below like extra
    // ones.
    while (j < declared && getPinProperties(j, &record) != 0) {
        pins[j].init(*this, j, record.dataType, record.variable);
        ++j;
    }
    if (j == 0) {
        // No declared pin to copy: the host's extra pins carry no value anywhere.
        for (std::int32_t k = 0; k < total; ++k) {
            pins[k].init(*this, k, -1, nullptr);
        }
        return;
    }
    // The call that ended the loop may have altered the record, so the last accepted pin is read
    // afresh.
    getPinProperties(j - 1, &record);
    for (std::int32_t k = j; k < total; ++k) {
        pins[k].init(*this, k, record.dataType, record.variable);
    }
}

void ModuleBase::close() {}

void ModuleBase::reservedHook(std::int32_t, std::int32_t) {}

void ModuleBase::setSampleRate(float rate) {
    sampleRate = rate;
}

void ModuleBase::setBlockSize(std::int32_t size) {
    blockSize = size;
}

TruthValue ModuleBase::getModuleProperties(ModuleProperties*) {
    return 0;
}

TruthValue ModuleBase::getPinProperties(std::int32_t, PinProperties*) {
    return 0;
}

TruthValue ModuleBase::answerRequest5(void*) {
    return 0;
}

TruthValue ModuleBase::answerRequest4(void*) {
    return 0;
}

void ModuleBase::onHookEvent(std::uint32_t, std::int32_t, std::int16_t) {}

void ModuleBase::releasePins() {
    // Pointer and count are reset together, since getPin tests only the count before indexing. A
    // repeated call deletes null, which does nothing.
    delete[] pins;
    pins = nullptr;
    pinCount = 0;
}

// The block routine from construction until setSubProcess replaces it; it leaves the output
// buffers untouched.
void ModuleBase::idle(std::int32_t, std::uint32_t) {}

} // namespace tactorium
