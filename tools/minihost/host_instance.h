// One instance of a plug-in, driven as a host drives it: through the record's two entries and
// the host's callback, never through the module's code.
#pragma once

#include "host/host_event.h"
#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"
#include "host/time_info.h"
#include "tools/plugin_loader/plugin_library.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace minihost {

// An announcement or a time request from the instance, in the order it happened.
struct Heard {
    enum class Kind { Announcement, TimeRequest };
    Kind kind = Kind::Announcement;
    // Announcement: pin and sample time, and whether it came inside a process call at a time
    // inside that call's block.
    std::int32_t pin = 0;
    std::uint32_t time = 0;
    bool insideBlock = false;
    // Time request: what was answered; nothing for a null answer.
    std::optional<TimeInfo> answer;
};

class HostInstance {
  public:
    // Calls the plug-in's main with the host's callback. created() tells whether a record came.
    explicit HostInstance(PluginEntry entry);
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;
    ~HostInstance();

    bool created() const { return record_ != nullptr; }
    HostRecord* record() const { return record_; }

    std::int32_t dispatch(ModuleOpcode code, std::int32_t index = 0, std::int32_t value = 0,
                          void* pointer = nullptr, float opt = 0.0f);
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t size);
    void open();
    void resume();
    void close();
    bool queueEmpty();
    bool describeModule(ModuleProperties& record);
    bool describePin(std::int32_t index, PinProperties& record);
    // Stores the buffer's address in the slot that the pin's variable names.
    bool connectBuffer(std::int32_t pin, float* buffer);
    // Queues a pin value. The host reuses one event record and scribbles over it right after
    // each request, so an instance that kept its address would read garbage.
    void queuePinValue(std::uint32_t time, std::int32_t pin, std::int32_t value,
                       PinStatus status = PinStatusOneOff);

    // One audio call: positions offset to offset + count - 1 of the buffers, starting at the
    // host's sample clock, which then advances by count.
    void process(std::int32_t offset, std::uint32_t count);

    // The host's state, answered to the instance's requests.
    std::uint32_t sampleClock = 0;      // time of the next block's first sample
    std::int32_t pinCount = 0;          // the number of pins the host holds for the instance
    std::optional<TimeInfo> timeAnswer; // answered to GetTimeInfo; none answers null

    std::vector<Heard> heard;

    // Requests that came with a record no live instance owns.
    static long strayRequests();

  private:
    static intptr_t TCT_CDECL callback(HostRecord* record, std::int32_t code, std::int32_t index,
                                       std::int32_t value, void* pointer, float opt);
    intptr_t answer(std::int32_t code, std::int32_t index, void* pointer);

    HostRecord* record_ = nullptr;
    bool inProcess_ = false;
    std::uint32_t callClock_ = 0;
    std::uint32_t callCount_ = 0;
    TimeInfo answered_{};
    HostEvent eventRecord_{};
};

} // namespace minihost
