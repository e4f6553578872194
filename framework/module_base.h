// The base of every module type: the instance's record towards the host, request dispatch,
// the pin array, the sample clock, the current block routine and the event queue.
//
// Its members are defined in two files: module_base.cpp (construction, dispatch with the
// queueing of the host's events, Open and the pin array, the settings and the default
// operations) and module_base_events.cpp (the module's own events, an event's handling, Resume,
// and process with its split of a block at the events' times).
#pragma once

#include "framework/bound_routine.h"
#include "framework/event_queue.h"
#include "framework/fp_environment.h"
#include "framework/pin.h"
#include "host/host_record.h"
#include "host/host_request.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"

#include <cstdint>
#include <cstring>

namespace tactorium {

// One byte; zero is false and anything else true. Answered to the host as exactly 1 or 0.
using TruthValue = std::uint8_t;

using BlockRoutine = BoundRoutine<std::int32_t, std::uint32_t>;

class ModuleBase {
  public:
    // More pins than this is a host count too large to hold; open then builds the declared pins.
    static constexpr std::int32_t maxPinCount = 1 << 16;

    explicit ModuleBase(HostCallback hostCallback);
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // The overridable operations, in slot order.
    virtual void onPinStatusChange(Pin& pin);
    virtual ~ModuleBase();
    // What the record's two entries forward to.
    virtual void process(std::int32_t bufferOffset, std::uint32_t sampleCount) noexcept;
    virtual std::int32_t dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* pointer, float opt) noexcept;
    virtual void open();
    virtual void close();
    virtual void reservedHook(std::int32_t first, std::int32_t second);
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(std::int32_t blockSize);
    // Not virtual and inline, so that in the 32-bit builds the rate stays in SSE registers
    // rather than come back on the x87 stack as a called function's float does.
    float getSampleRate() const { return sampleRate; }
    // Not virtual and inline: an output reads it at every change of its level.
    std::int32_t getBlockSize() const { return blockSize; }
    virtual void handleEvent(ModuleEvent& event);
    virtual TruthValue getModuleProperties(ModuleProperties* record);
    virtual TruthValue getPinProperties(std::int32_t index, PinProperties* record);
    virtual TruthValue answerRequest5(void* pointer);
    virtual TruthValue answerRequest4(void* pointer);
    virtual void resume();
    virtual void onHookEvent(std::uint32_t time, std::int32_t value1, std::int16_t value2);

    HostRecord* getHostRecord() { return &hostRecord; }
    // The host's code runs in the host's floating-point environment.
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::int32_t value,
                           void* pointer, float opt) {
        if (hostCallback == nullptr) {
            return 0;
        }
        const HostFpScope host(hostControl);
        return hostCallback(&hostRecord, opcode, index, value, pointer, opt);
    }
    // Where the entry that runs holds its caller's floating-point control words.
    FpControl& getHostFpControl() { return hostControl; }

    std::uint32_t getSampleClock() const { return sampleClock; }
    void setSampleClock(std::uint32_t clock) { sampleClock = clock; }
    // The pin at `index`, or null where the array does not hold it (or there is none yet).
    Pin* getPin(std::int32_t index) {
        // pinCount is 0 while there is no array; a negative index compares above it.
        return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(pinCount)
                   ? &pins[index]
                   : nullptr;
    }
    std::int32_t getPinCount() const { return pinCount; }

    // An event from the instance's pool for the caller to fill, or null without memory for
    // one; it goes to insertEvent, which takes it back.
    ModuleEvent* acquireEvent() { return eventQueue.acquire(); }
    void insertEvent(ModuleEvent* event);
    bool queueEmpty() const { return eventQueue.empty(); }
    void setSubProcess(BlockRoutine routine) { subProcess = routine; }
    // Queues `routine` to run at `time`. Without memory for the event or its record, nothing
    // is queued.
    void scheduleCall(std::uint32_t time, BoundRoutine<> routine);

  private:
    void idle(std::int32_t bufferOffset, std::uint32_t sampleCount);
    // Inline in dispatch (defined in module_base.cpp), through which every event of the host's
    // comes.
    [[gnu::always_inline]] inline void queueHostEvent(const void* hostEvent);
    // dispatch for every other request; out of line, so that queueing sets up no register for
    // their table.
    [[gnu::noinline]] std::int32_t answerRequest(std::int32_t opcode, std::int32_t index,
                                                 std::int32_t value, void* pointer, float opt);
    // process for a block with queued events; kept out of process, since bench/run counts the
    // calls without an event paying for it where it is not.
    [[gnu::noinline]] void processSplit(std::int32_t bufferOffset,
                                        std::uint32_t sampleCount) noexcept;
    // A scheduled call's event: out of line, so that the handling of the host's events sets up
    // no register for the library calls that release its record.
    [[gnu::noinline]] void runDeferredCall(ModuleEvent& event);
    void buildPins();
    void releasePins();

    HostCallback hostCallback;
    HostRecord hostRecord;
    // The module's own until an entry from the host has run.
    FpControl hostControl = fpModuleControl;
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 1024;
    Pin* pins = nullptr;
    // The array's length: every pin index from an event is tested against it.
    std::int32_t pinCount = 0;
    std::uint32_t sampleClock = 0;
    BlockRoutine subProcess;
    EventQueue eventQueue;
};

void Pin::onHostStatus(std::int32_t delivered, std::int32_t value) {
    status = delivered;
    // A module's inputs of choices are enumerations (the clock's one input is): tested first.
    switch (__builtin_expect(dataType, PinDataTypeEnumValue)) {
    case PinDataTypeEnumValue: {
        const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        std::memcpy(variable, &low, sizeof low);
        break;
    }
    case PinDataTypeHostValue:
        owner->callHost(HostRequestDeliverPinValue, index, value, nullptr, 0.0f);
        break;
    case PinDataTypeBoolValue: {
        const TruthValue truth = value != 0 ? 1 : 0;
        std::memcpy(variable, &truth, sizeof truth);
        break;
    }
    case PinDataTypeIntValue:
        std::memcpy(variable, &value, sizeof value);
        break;
    default:
        break;
    }
    owner->onPinStatusChange(*this);
    if (delivered == PinStatusOneOff) {
        status = PinStatusStatic;
    }
}

void Pin::notifyOutputStatus(std::uint32_t time, std::int32_t outputStatus) {
    // The sample time travels in the pointer argument.
    owner->callHost(HostRequestSetOutputStatus, index, outputStatus,
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(time)), 0.0f);
}

} // namespace tactorium
