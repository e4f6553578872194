// A recording host for the tests, on the host kit: every request an instance makes is logged,
// and answers come from plain fields or a scripted function.
#pragma once

#include "tools/host_kit/callback_router.h"
#include "tools/host_kit/request_handler.h"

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

    // SetOutputStatus carries the sample time in the pointer argument.
    std::uint32_t sampleTime() const {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
    }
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
    std::intptr_t answer(HostRecord* record, std::int32_t code, std::int32_t index,
                         std::int32_t value, void* pointer, float opt) noexcept override;
    std::intptr_t answerFromFields(const HostCall& call);

    std::vector<HostRecord*> records;
};

} // namespace tactorium::testing
