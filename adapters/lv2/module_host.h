// The clock module, hosted inside the plug-in. It is created through the same factory as the
// library's `main` and driven only through its record's two entries and the host callback,
// exactly as a native host drives it, so the plug-in produces what the module produces.
#pragma once

#include "adapters/lv2/announced_levels.h"
#include "adapters/lv2/divide_choices.h"
#include "adapters/lv2/transport_follower.h"
#include "host/host_event.h"
#include "host/host_request.h"
#include "host/time_info.h"

#include <cstddef>
#include <cstdint>

namespace tactorium::lv2 {

class ModuleHost {
  public:
    static constexpr std::size_t outputCount = AnnouncedLevels::outputCount;

    // Nothing is created yet; allocate() and start() do that.
    ModuleHost(double sampleRate, std::int32_t blockSize);
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    ~ModuleHost();

    // The host's own storage; false without the memory for it.
    bool allocate();

    // Closes the instance there is and brings up a fresh one at sample time 0: sample rate,
    // block size, Open, then the pin table read for the outputs' slots and the divide's
    // choices. False when the module cannot be created or its pins are not four outputs and
    // one enumerated input. Allocates: not for the audio thread.
    bool start();

    const DivideChoices& divideChoices() const { return choices_; }
    std::int32_t blockSize() const { return blockSize_; }
    // Output names and the divide's name, in the module's pin order.
    const char* outputName(std::size_t output) const { return outputNames_[output]; }
    const char* divideName() const { return divideName_; }

    // The rest runs in the audio thread and allocates nothing: QueueEvent copies the event
    // into the module's pool, which Open fills and which one event at a time never outgrows.

    // Queues the divide as a pin event at sample time `time`.
    void queueDivide(std::uint32_t time, std::int32_t value);

    // A window of at most blockSize() samples starting at sample time `start` (the sample
    // clock since start()); buffers[i] is output i's buffer at the window's first sample.
    void beginWindow(std::uint64_t start, float* const buffers[outputCount], std::size_t length);
    // Runs the module for `count` samples from position `offset` of the window, the next
    // samples after the last call. `transport`, when not null, answers its time requests.
    void process(std::int32_t offset, std::uint32_t count, const TransportFollower* transport);
    // Writes every sample of the window from the levels the module announced.
    void endWindow();

  private:
    static intptr_t TCT_CDECL callback(HostRecord* record, std::int32_t code, std::int32_t index,
                                       std::int32_t value, void* pointer, float opt);
    intptr_t answer(std::int32_t code, std::int32_t index, void* pointer);
    void close();
    bool readPins();

    double sampleRate_;
    std::int32_t blockSize_;
    HostRecord* record_ = nullptr;
    std::int32_t pinCount_ = 0;
    std::int32_t dividePin_ = -1;
    std::int32_t outputPins_[outputCount] = {};
    float** slots_[outputCount] = {};
    const char* outputNames_[outputCount] = {};
    const char* divideName_ = nullptr;
    DivideChoices choices_;
    AnnouncedLevels levels_;
    float* windowBuffers_[outputCount] = {};

    // The call in progress: its first sample and buffer position, and the transport.
    std::uint64_t clock_ = 0;
    std::uint64_t windowStart_ = 0;
    std::uint64_t callStart_ = 0;
    std::int32_t callOffset_ = 0;
    const TransportFollower* transport_ = nullptr;
    TimeInfo answered_{};
    HostEvent event_{};
};

} // namespace tactorium::lv2
