// A recording host for the tests, on the host kit: every request an instance makes is logged
// with the arguments the callback had, and answers come from plain fields or a scripted
// function.
#pragma once

#include "host_kit/callback_router.h"
#include "host_kit/request_handler.h"

#include "host/host_request.h"
#include "host/module_opcode.h"
#include "host/time_info.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tactorium::testing {

struct HostCall {
    HostRecord* record;
    std::int32_t code;
    std::int32_t index;
    std::int32_t value;
    void* pointer;
    float opt;
    // SetOutputStatus: the sample time the pointer carries; 0 for other requests.
    std::uint32_t time;
};

// One output change as the host heard it.
struct Announcement {
    std::uint32_t time;
    std::int32_t pin;
    std::int32_t status;
    bool operator==(const Announcement&) const = default;
};

class FakeHost : public hostkit::RequestHandler {
  public:
    FakeHost() = default;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    ~FakeHost();

    // The callback to hand to an instance; it finds its host through the record.
    static HostCallback callback() { return hostkit::CallbackRouter::callback(); }
    // Routes the requests of `record` to this host, until detach or the host's end.
    void attach(HostRecord* record);
    void detach(HostRecord* record);

    std::vector<HostCall> calls;

    // Answers used when `script` is empty or declines (returns nullopt).
    std::intptr_t sampleClock = 0;
    std::intptr_t pinCount = 0;
    // Answered to GetTimeInfo while set; null otherwise.
    bool timeInfoAvailable = false;
    TimeInfo timeInfo{};
    std::function<std::optional<std::intptr_t>(const HostCall&)> script;

    std::vector<HostCall> callsWithCode(std::int32_t code) const;
    std::vector<Announcement> announcements() const;
    std::size_t timeInfoRequests() const;
    void clear() { calls.clear(); }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;
    std::intptr_t answerOther(HostRecord* record, std::int32_t code, std::int32_t index,
                              std::int32_t value, void* pointer, float opt) noexcept override;
    // Logs the call and answers it from the script, or else with `answer`.
    std::intptr_t log(const HostCall& call, std::intptr_t answer);

    std::vector<HostRecord*> records;
};

} // namespace tactorium::testing
