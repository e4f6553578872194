// A clock instance wired to a fake host as a real host would wire it: opened, its four output
// slots pointed at buffers, and driven block by block with a moving transport.
#pragma once

#include "framework/pin_properties.h"
#include "host/entry.h"
#include "modules/clock/clock_module.h"
#include "tests/fake_host.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tactorium::testing {

// Exposes what generate keeps between calls.
class ProbeClock : public ClockModule {
public:
    using ClockModule::ClockModule;
    using ClockModule::barStartOut;
    using ClockModule::beatIndex;
    using ClockModule::carry;
    using ClockModule::phaseError;
    using ClockModule::pulseDivide;
    using ClockModule::pulseIndex;
    using ClockModule::pulseOut;
    using ClockModule::samplesToTick;
    using ClockModule::tempoOut;
    using ClockModule::transportOut;
};

struct Transport {
    double tempo = 120.0;
    double startBeat = 0.0; // host beat at host sample 0
    bool running = false;
    bool answers = true; // false: GetTimeInfo answers null
};

class ClockRig {
public:
    static constexpr std::int32_t bufferLength = 8192;

    explicit ClockRig(float sampleRate = 44100.0f, std::intptr_t hostPinCount = 5);
    ~ClockRig();
    ClockRig(const ClockRig&) = delete;
    ClockRig& operator=(const ClockRig&) = delete;

    // One block from the current host sample, buffers starting at offset 0.
    void block(std::uint32_t samples);
    // Blocks of `samples` until the host clock reaches `until`.
    void run(std::uint32_t until, std::uint32_t samples);
    // Queues a "Pulse Divide" choice at host sample `time`.
    void queueDivide(std::uint32_t time, std::int32_t value);

    // Host sample times of every "Pulse Out" change so far.
    std::vector<std::uint32_t> ticks() const;
    std::vector<std::uint32_t> changesOf(std::int32_t pin) const;

    FakeHost host;
    Transport transport;
    ProbeClock* clock;
    HostRecord* record;
    std::uint32_t hostSample = 0;
    // Channels in pin order; positions the module did not write keep their marker.
    std::array<std::vector<float>, 4> buffers;
};

} // namespace tactorium::testing
