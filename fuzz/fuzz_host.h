// The host of a fuzzed program, on the host kit: the answers it gives, and the checks on every
// request that the instance makes of it. The first broken promise stops the program.
#pragma once

#include "host_kit/request_handler.h"

#include "host/host_request.h"
#include "host/time_info.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tactorium::fuzzing {

// How the host answers GetTimeInfo.
enum class TimeAnswerMode : std::uint8_t {
    Null = 0,      // every request answers null
    Always = 1,    // every request answers the record
    Alternate = 2, // null, record, null, record, ...
    Once = 3,      // the next request answers the record, every later one null
};

struct TimeAnswer {
    TimeAnswerMode mode = TimeAnswerMode::Null;
    // The position moves on with the host's clock from `anchorClock` at the tempo, as the host
    // kit's timeline moves it; otherwise every answer gives `beatPosition` as it stands.
    bool followsClock = false;
    double tempo = 0.0;
    double beatPosition = 0.0;
    std::uint32_t flags = 0;
    std::uint32_t anchorClock = 0;
};

// One host for one program, answering one instance at a time through the CallbackRouter.
class FuzzHost : public hostkit::RequestHandler {
  public:
    FuzzHost();
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    // A new instance, whose requests this host answers from now on if it was given the
    // callback; without one it makes no request and its clock is set to 0.
    void begin(bool withCallback);
    // The instance's record, once it is known; a request with any other fails the program.
    void setRecord(HostRecord* instanceRecord) { record = instanceRecord; }

    // The instance's sample clock as the host counts it: set by Open and Resume, advanced by
    // every block.
    std::uint32_t getClock() const { return trackedClock; }
    // Before Open or Resume is sent, and after it returns.
    void beginRealign();
    void endRealign();
    // Around one process call of `length` samples. endBlock checks that the module left the
    // time information as the host wrote it, then spoils it: the address is dead after the call.
    void beginBlock(std::uint32_t length, std::int32_t bufferOffset);
    void endBlock();

    void setTimeAnswer(const TimeAnswer& answer) { timeAnswer = answer; }
    void setClockAnswer(std::uint32_t clock) { clockAnswer = clock; }
    void setPinCountAnswer(std::int64_t count) { pinCountAnswer = count; }
    // The rate last sent with SetSampleRate; a following position moves at it.
    void setSampleRate(float rate) { sampleRate = rate; }
    // Output pins as the host learned them from the pin descriptions.
    void setOutputPins(std::vector<std::int32_t> pins) { outputPins = std::move(pins); }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;
    std::intptr_t answerOther(HostRecord* record, std::int32_t code, std::int32_t index,
                              std::int32_t value, void* pointer, float opt) noexcept override;
    // Every request must come from the instance's own record, given the callback.
    void checkCaller(HostRecord* caller) const;
    void spoilTimeInfo();

    HostRecord* record = nullptr;
    bool withCallback = false;
    std::uint32_t trackedClock = 0;
    std::uint32_t clockAnswer = 0;
    int clockRequests = 0;
    std::int64_t pinCountAnswer = 0;
    float sampleRate = 44100.0f;
    std::vector<std::int32_t> outputPins;

    bool blockOpen = false;
    std::uint32_t blockLength = 0;
    std::int32_t blockOffset = 0;
    std::uint32_t lastAnnounced = 0; // samples into the block of the latest announcement

    TimeAnswer timeAnswer;
    std::uint32_t timeRequests = 0;
    // Heap-allocated at its exact size, so that a read past its end is caught.
    std::unique_ptr<TimeInfo> timeInfo;
    TimeInfo written{};
};

} // namespace tactorium::fuzzing
