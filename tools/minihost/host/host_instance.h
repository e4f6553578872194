// One instance of a plug-in as minihost hosts it: on the host kit, with every announcement and
// time request the instance makes heard and kept in order, for the render and the probe.
#pragma once

#include "host_kit/driver_time_handler.h"
#include "host_kit/entry_calls.h"
#include "host_kit/module_instance.h"
#include "host_kit/transport_driver.h"
#include "tools/minihost/host/control_words.h"

#include "host/time_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactorium::minihost {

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

class HostInstance : private hostkit::DriverTimeHandler, private hostkit::EntryCalls {
  public:
    // Calls the plug-in's main with the host's callback. created() tells whether a record came.
    explicit HostInstance(PluginEntry entry);

    bool created() const { return module.created(); }
    HostRecord* record() const { return module.getRecord(); }
    // The handle. Every process call through it, this instance's own or a transport driver's,
    // leaves in `heard` what the instance told during it.
    hostkit::ModuleInstance& getModule() { return module; }

    // Throws std::bad_alloc when what the instance told in the last process call could not all
    // be kept: the callback itself must not throw into the plug-in, so the failure is raised
    // once the call has returned.
    void keepHeard();

    // The block loop that drives the instance: its count is the sample clock, and its
    // transport answers GetTimeInfo unless an answer is put in its place.
    using DriverTimeHandler::drivenBy;
    // From now on GetTimeInfo answers `answer`, or null for none, as a host without a
    // transport or a hostile one does; answerFromDriver goes back to the loop's answers.
    void answerInstead(const std::optional<TimeInfo>& answer) { fixedAnswer = answer; }
    void answerFromDriver() { fixedAnswer.reset(); }

    // The time of the next call's first sample: the driver's sample clock at its host sample,
    // so that it moves with every call and seek of that driver; 0 without one.
    std::uint32_t sampleClock() const;

    std::int32_t pinCount = 0; // answered to GetPinCount: the pins the host holds for it

    std::vector<Heard> heard; // during the last process call

    // The first time since the last take that an entry left the host's floating-point control
    // words changed, or the instance called back with them changed, and where: "after
    // process: MXCSR 0x1F80 became 0x9F80, ...". Each entry gives the host its words back.
    std::optional<std::string> takeControlWordsChange();

  private:
    HostRecord* create(PluginEntry entry, HostCallback callback) noexcept override;
    std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                          std::int32_t value, void* pointer, float opt) noexcept override;
    void process(HostRecord* record, std::int32_t offset, std::uint32_t count) noexcept override;
    // The host's words before an entry; after it, a change noted as `after` and undone.
    void enterPlugin() noexcept;
    void leavePlugin(const char* entry) noexcept;
    // Inside a callback: the words as the instance hands them back.
    void checkCallback(const char* request) noexcept;
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;

    void keep(const Heard& entry) noexcept;

    bool inProcess = false;
    bool lostHeard = false; // an entry of `heard` could not be stored
    std::uint32_t callClock = 0;
    std::uint32_t callCount = 0;
    TimeInfo answered{};
    // While set, what GetTimeInfo answers in place of the driver: a record, or null.
    std::optional<std::optional<TimeInfo>> fixedAnswer;
    ControlWords hostWords;
    const char* entryName = "main"; // the entry running, for a change seen in a callback
    bool wordsChanged = false;
    std::string wordsChange; // kept without allocating in a callback: assigned only once
    hostkit::ModuleInstance module;
};

} // namespace tactorium::minihost
