// One instance of a module as a host holds it: created through a plug-in entry, brought up,
// its outputs wired, driven through the record's two entries, closed.
#pragma once

#include "host_kit/entry_calls.h"
#include "host_kit/request_handler.h"

#include "host/host_event.h"
#include "host/host_record.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "host/plugin_entry.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tactorium::hostkit {

// The entry is a loaded plug-in file's `main` (see PluginLibrary) or a module factory linked
// into the program; both have the contract of PluginEntry.
//
// Which calls may come while audio runs: the handle itself never allocates, locks or calls the
// system. Creation, bringUp, learnOutputs and close make the module allocate or release (its
// instance, its pin array, its event pool) and belong outside the audio thread; connectOutput,
// process, queuePinValue and dispatch add nothing of the handle's own to what the module does
// (QueueEvent allocates only when more events wait at once than the module's pool holds).
class ModuleInstance {
  public:
    // Audio-stream outputs remembered from the pin descriptions; further ones stay unwired.
    static constexpr std::size_t maxOutputs = 64;
    // learnOutputs asks for pins from index 0 until the module answers 0, up to this many.
    static constexpr std::int32_t maxPins = 1024;

    // Calls entry. With a handler, the instance gets the CallbackRouter's callback and its
    // requests reach the handler; without one, it is created without a callback. created()
    // tells whether a record came (and, with a handler, could be routed). With `entryCalls`, which
    // must outlive the handle, every call of the plug-in's functions goes through it.
    ModuleInstance(PluginEntry entry, RequestHandler* handler,
                   EntryCalls* entryCalls = nullptr) noexcept;
    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;
    // Closes the instance if it is still there.
    ~ModuleInstance();

    bool created() const noexcept { return record != nullptr; }
    HostRecord* getRecord() const noexcept { return record; }

    // The host's order of bringing an instance up: SetSampleRate, SetBlockSize, Open, then the
    // outputs learned from the pin descriptions. The host answers the instance's requests for
    // the sample clock and the pin count through its handler meanwhile.
    void bringUp(float sampleRate, std::int32_t blockSize) noexcept;
    // Reads the pin descriptions and remembers the slot of every audio-stream output that has
    // a variable, in pin order. A host that sends Open itself calls only this.
    void learnOutputs() noexcept;
    // Stops routing the instance's requests, sends Close and forgets the record; Close's
    // answer, or 0 without a record. Routing stops first, so that a record freed by Close and
    // handed out again by another thread's `main` is never mistaken for this one; a request
    // that the module makes while it closes answers 0.
    std::int32_t close() noexcept;

    std::size_t getOutputCount() const noexcept { return outputCount; }
    std::int32_t outputPin(std::size_t output) const noexcept { return outputs[output].pin; }
    // Writes the buffer's address into the output's slot; null leaves the output unwired.
    // Takes effect for the next process call, as a host's buffers do.
    void connectOutput(std::size_t output, float* buffer) noexcept {
        *outputs[output].slot = buffer;
    }

    // One stretch of audio through the record's audio entry.
    void process(std::int32_t bufferOffset, std::uint32_t sampleCount) noexcept {
        if (calls != nullptr) {
            calls->process(record, bufferOffset, sampleCount);
        } else {
            record->processEntry(record, bufferOffset, sampleCount);
        }
    }
    // Any request through the record's request entry.
    std::int32_t dispatch(std::int32_t code, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float opt = 0.0f) noexcept {
        if (calls != nullptr) {
            return calls->dispatch(record, code, index, value, pointer, opt);
        }
        return record->dispatchEntry(record, code, index, value, pointer, opt);
    }
    // A value for a pin at sample `time`, from an event record of the handle's own that is
    // scribbled over as soon as QueueEvent returns: an instance that kept its address instead
    // of copying it would read garbage.
    void queuePinValue(std::uint32_t time, std::int32_t pin, std::int32_t value,
                       PinStatus status = PinStatusOneOff) noexcept;
    void resume() noexcept { dispatch(ModuleOpcodeResume); }
    bool queueEmpty() noexcept { return dispatch(ModuleOpcodeQueryQueueEmpty) != 0; }
    bool describeModule(ModuleProperties& properties) noexcept;
    bool describePin(std::int32_t index, PinProperties& properties) noexcept;

  private:
    struct Output {
        std::int32_t pin = 0;
        float** slot = nullptr;
    };

    EntryCalls* calls;
    HostRecord* record = nullptr;
    bool routed = false;
    std::array<Output, maxOutputs> outputs{};
    std::size_t outputCount = 0;
    HostEvent eventRecord{};
};

} // namespace tactorium::hostkit
