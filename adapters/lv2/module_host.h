// The clock module, hosted inside the plug-in. It is created through the same factory as the
// library's `main` and driven only through its record's two entries and the host callback,
// with the host kit's instance handle and callback router, exactly as a native host drives
// it; so the plug-in produces what the module produces.
#pragma once

#include "adapters/lv2/announced_levels.h"
#include "adapters/lv2/divide_choices.h"
#include "adapters/lv2/transport_follower.h"
#include "host_kit/module_instance.h"
#include "host_kit/request_handler.h"

#include "host/time_info.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tactorium::lv2 {

class ModuleHost : private hostkit::RequestHandler {
  public:
    // Nothing is created yet; start() does that.
    ModuleHost(double sampleRate, std::int32_t blockSize) noexcept;
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    ~ModuleHost();

    // Closes the instance there is, creates a fresh one, reads its pin table for the outputs
    // and the divide's choices and brings it up at sample time 0 (sample rate, block size,
    // Open, the outputs' slots), its outputs wired to this host's buffers. The first start
    // makes the host's own storage, the module's output buffers among it, for the outputs it
    // reads. False when the module cannot be created or routed, its pins are not audio outputs
    // and one enumerated input (in any order), they are not the outputs of the first start, or
    // memory is short. Allocates: not for the audio thread.
    bool start() noexcept;

    const DivideChoices& getDivideChoices() const noexcept { return divideChoices; }
    std::int32_t getBlockSize() const noexcept { return blockSize; }
    // The pins read: how many, the outputs in the module's pin order with their names and pin
    // indices, and the divide's pin and name.
    std::int32_t getPinCount() const noexcept { return pinCount; }
    std::size_t getOutputCount() const noexcept { return outputCount; }
    const char* outputName(std::size_t output) const noexcept { return outputNames[output]; }
    std::int32_t outputPin(std::size_t output) const noexcept { return outputPins[output]; }
    std::int32_t getDividePin() const noexcept { return dividePin; }
    const char* getDivideName() const noexcept { return divideName; }

    // The rest runs in the audio thread and allocates nothing: QueueEvent copies the event
    // into the module's pool, which Open fills and which one event at a time never outgrows.

    // Queues the divide as a pin event at sample time `time`.
    void queueDivide(std::uint32_t time, std::int32_t value) noexcept;

    // A window of at most getBlockSize() samples starting at sample time `start` (the sample
    // clock since start()). The module writes into buffers of this host's own.
    void beginWindow(std::uint64_t start, std::size_t length) noexcept {
        windowStart = start;
        levels.beginWindow(static_cast<std::uint32_t>(start), length);
    }
    // Runs the module for `count` samples from position `offset` of the window, the next
    // samples after the last call. `follower`, when not null, answers its time requests.
    void process(std::int32_t offset, std::uint32_t count,
                 const TransportFollower* follower) noexcept {
        callOffset = offset;
        transport = follower;
        instance->process(offset, count);
        clock = windowStart + static_cast<std::uint64_t>(offset) + count;
    }
    // Writes every sample of the window from the levels the module announced: out[i], one for
    // each output, is output i's buffer at the window's first sample, or null for an output
    // that is not connected, whose levels are kept all the same.
    void endWindow(float* const out[]) noexcept {
        levels.write(written.get(), static_cast<std::size_t>(blockSize), out);
    }
    // The same, with `sampleOut` as AnnouncedLevels::write takes it.
    void endWindow(float* const out[], float* const sampleOut[]) noexcept {
        levels.write(written.get(), static_cast<std::size_t>(blockSize), out, sampleOut);
    }
    // Where the window's levels change, as the module announced them, and the module's buffers,
    // one block each, one after the other: output i's level at a change at position p is
    // moduleLevels()[i * getBlockSize() + p] until the next window, whether endWindow ran or not.
    const AnnouncedLevels& windowLevels() const noexcept { return levels; }
    const float* moduleLevels() const noexcept { return written.get(); }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;
    // The pins in the module's order, read before Open, which may ask for the pin count; false
    // where they are not what start() takes.
    bool readPins() noexcept;
    // Storage for `outputs` outputs, once; false without the memory for it.
    bool allocate(std::size_t outputs) noexcept;

    double sampleRate;
    std::int32_t blockSize;
    std::optional<hostkit::ModuleInstance> instance;
    std::int32_t pinCount = 0;
    std::int32_t dividePin = -1;
    std::size_t outputCount = 0; // 0 until the first start has read the pins
    std::unique_ptr<const char*[]> outputNames;
    std::unique_ptr<std::int32_t[]> outputPins;
    const char* divideName = nullptr;
    DivideChoices divideChoices;
    AnnouncedLevels levels;
    // The module's output buffers, one block each, one after the other.
    std::unique_ptr<float[]> written;

    // The sample clock after the last call, the window's first sample, and the buffer position
    // and transport of the call in progress.
    std::uint64_t clock = 0;
    std::uint64_t windowStart = 0;
    std::int32_t callOffset = 0;
    const TransportFollower* transport = nullptr;
    TimeInfo answered{};
};

} // namespace tactorium::lv2
