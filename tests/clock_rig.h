// A clock instance wired to a fake host as a real host would wire it: brought up by the host
// kit, its outputs pointed at buffers, and driven block by block with a moving transport.
#pragma once

#include "framework/host_entries.h"
#include "host_kit/module_instance.h"
#include "host_kit/transport_driver.h"
#include "modules/clock/clock_module.h"
#include "tests/fake_host.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tactorium::testing {

// Exposes what generate keeps between calls.
class ProbeClock : public ClockModule {
  public:
    using ClockModule::barStartOut;
    using ClockModule::beatIndex;
    using ClockModule::beatsPerBar;
    using ClockModule::carry;
    using ClockModule::ClockModule;
    using ClockModule::pendingHalfPeriod;
    using ClockModule::phaseError;
    using ClockModule::pulseDivide;
    using ClockModule::pulseIndex;
    using ClockModule::pulseOut;
    using ClockModule::samplesToTick;
    using ClockModule::tempoOut;
    using ClockModule::transportOut;
};

// What the fake host answers to GetTimeInfo: the host kit's timeline from startBeat at host
// sample 0, at the tempo as it stands now, so that a change of tempo moves every position; the
// block loop answers it for index 0 of the call's buffers.
struct Transport {
    double tempo = 120.0;
    double startBeat = 0.0; // host beat at host sample 0
    bool running = false;
    bool answers = true; // false: GetTimeInfo answers null
    // Answered as it stands in place of the moving position (NaN, infinities, huge beats).
    std::optional<double> fixedPosition;
    // The next this many requests answer null, whatever `answers` says.
    int nullAnswers = 0;

    static Transport runningFrom(double startBeat, double tempo = 120.0) {
        Transport transport;
        transport.tempo = tempo;
        transport.startBeat = startBeat;
        transport.running = true;
        return transport;
    }
};

class ClockRig {
  public:
    static constexpr std::int32_t bufferLength = 8192;
    static constexpr float marker = std::numeric_limits<float>::quiet_NaN();

    explicit ClockRig(float sampleRate = 44100.0f, std::intptr_t hostPinCount = clockPinCount);
    ClockRig(const ClockRig&) = delete;
    ClockRig& operator=(const ClockRig&) = delete;

    // One block from the current host sample, written from `bufferOffset` on; the host's
    // position refers to buffer index 0, `bufferOffset` samples before the block.
    void block(std::uint32_t samples, std::int32_t bufferOffset = 0);
    // Blocks of `samples` until the host clock reaches `until`.
    void run(std::uint32_t until, std::uint32_t samples);
    // Queues a "Pulse Divide" choice at host sample `time`, for pin `pin`.
    void queueDivide(std::uint32_t time, std::int32_t value,
                     std::uint32_t pin = ClockModule::PulseDividePin);
    // Tells the module a sample rate; the host's own rate, which moves its position, stays.
    void setModuleSampleRate(float rate);
    // Refills every buffer with `value`, so that the next block shows what it wrote.
    void markBuffers(float value = marker);

    // Host sample times of every "Pulse Out" change so far.
    std::vector<std::uint32_t> ticks() const;
    std::vector<std::uint32_t> changesOf(std::int32_t pin) const;

    FakeHost host;
    Transport transport;
    double hostRate;
    hostkit::ModuleInstance instance;
    ProbeClock* clock = nullptr;
    HostRecord* record;
    std::uint32_t hostSample = 0;
    // The host kit's block loop, whose transport is made afresh from `transport` at every
    // request.
    hostkit::TransportDriver driver;
    // One channel for each output the instance wired, in pin order; positions the module did
    // not write keep their marker.
    std::vector<std::vector<float>> buffers;
};

} // namespace tactorium::testing
