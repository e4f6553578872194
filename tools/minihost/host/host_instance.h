// One instance of a plug-in as minihost hosts it: on the host kit, with every announcement and
// time request the instance makes heard and kept in order, for the render and the probe.
#pragma once

#include "host_kit/module_instance.h"
#include "host_kit/request_handler.h"

#include "host/time_info.h"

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

class HostInstance : private tactorium::hostkit::RequestHandler {
  public:
    // Calls the plug-in's main with the host's callback. created() tells whether a record came.
    explicit HostInstance(PluginEntry entry);

    bool created() const { return module_.created(); }
    HostRecord* record() const { return module_.getRecord(); }
    tactorium::hostkit::ModuleInstance& module() { return module_; }

    // One audio call: positions offset to offset + count - 1 of the buffers, starting at the
    // host's sample clock, which then advances by count. Throws std::bad_alloc when what the
    // instance told could not all be kept: the callback itself must not throw into the
    // plug-in, so the failure is raised once the call has returned.
    void process(std::int32_t offset, std::uint32_t count);

    // The host's state, answered to the instance's requests.
    std::uint32_t sampleClock = 0;      // time of the next block's first sample
    std::int32_t pinCount = 0;          // the number of pins the host holds for the instance
    std::optional<TimeInfo> timeAnswer; // answered to GetTimeInfo; none answers null

    std::vector<Heard> heard;

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;

    void keep(const Heard& entry) noexcept;

    bool inProcess_ = false;
    bool lostHeard_ = false; // an entry of `heard` could not be stored
    std::uint32_t callClock_ = 0;
    std::uint32_t callCount_ = 0;
    TimeInfo answered_{};
    tactorium::hostkit::ModuleInstance module_;
};

} // namespace minihost
