/*
 * Plays a seeded script of host behaviour against one plug-in instance and records what comes
 * back. The constructor draws the starting state, counts the pins and brings the module up; after
 * that each step changes the transport, sends requests, fixes the time info, processes one block
 * and advances the clocks. The module calls back into the same object for clock, pin count and
 * time, and what it announces lands in the record. All choices come from one generator, so the
 * order and number of draws are part of the script.
 */
#include "tests/plugin/plugin_session.h"

#include "host/host_event.h"
#include "host/module_opcode.h"
#include "host/module_properties.h"
#include "host/pin_properties.h"
#include "host/pin_status.h"

#include <cstring>
#include <limits>

namespace tactorium::testing {

namespace {

// Entries are picked by a draw modulo the table's size, so adding, removing or reordering one
// changes what a given seed plays.
constexpr double sampleRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0};
constexpr std::int32_t divides[] = {64, 32, 24, 16, 12, 8, 4, 3, 2, 1};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double hostileTempos[] = {0.0,  -0.0,  nan,    inf,   -inf,  -120.0,
                                    1e-9, -1e-9, 1e-300, 1e300, 6.6e43};
// The halves sit where conversions differ: 2147483647.5 truncates to a value that fits 32 bits,
// but rounds up to 2147483648, which does not.
constexpr double wildPositions[] = {
    nan,          inf,           -inf,         1e10,          -1e10,
    2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5, std::numeric_limits<double>::max(),
    -0.3};
constexpr float hostileRates[] = {
    0.0f,       -0.0f,     float(nan), std::numeric_limits<float>::signaling_NaN(),
    float(inf), -44100.0f, 1e-30f};

constexpr std::uint64_t digestBasis = 14695981039346656037u;
constexpr std::uint64_t digestPrime = 1099511628211u;

// Works on the bytes, not the value, so 0.0 and -0.0 give different digests and a NaN can be
// compared. The product wraps modulo 2^64.
std::uint64_t digest(std::uint64_t sofar, float value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (std::uint8_t byte : bytes) {
        sofar = (sofar ^ byte) * digestPrime;
    }
    return sofar;
}

std::string text(const char* value) {
    return value != nullptr ? value : "(none)";
}

} // namespace

// Members initialise in the order the class declares them, so the sample rate is the first draw
// and the clock start the second, before tempo, beat and running.
PluginSession::PluginSession(PluginEntry entry, std::uint32_t seed, hostkit::EntryCalls* calls,
                             HostConduct conduct)
    : random(seed), conduct(conduct), sampleRate(sampleRates[draw(std::size(sampleRates))]),
      hostSample(random()), instance(entry, this, calls) {
    const double tempo = 40.0 + draw(2600) * 0.1;
    const double beat = draw(100000) * 0.01;
    const bool running = draw(4) != 0;
    transport.emplace(sampleRate, tempo, beat, running);
    if (!instance.created()) {
        return;
    }
    // Before Open, which asks for the pin count.
    pins = takePinCensus(instance);
    instance.bringUp(static_cast<float>(sampleRate), maxBlock);
    buffers.resize(instance.getOutputCount());
    seen.outputDigests.assign(instance.getOutputCount(), digestBasis);
    for (std::size_t output = 0; output < instance.getOutputCount(); ++output) {
        // The furthest sample a step can reach is 15 + 511 = 526, inside these 528. Later steps
        // refill the buffers but must not resize them, since the connected address would go stale.
        buffers[output].resize(maxBlock + maxOffset);
        instance.connectOutput(output, buffers[output].data());
    }
}

void PluginSession::close() {
    if (instance.created()) {
        seen.answers.push_back(instance.close());
    }
}

std::int32_t PluginSession::send(std::int32_t code, std::int32_t index, std::int32_t value,
                                 void* pointer, float opt) {
    const std::int32_t answer = instance.dispatch(code, index, value, pointer, opt);
    seen.answers.push_back(answer);
    return answer;
}

void PluginSession::outputChanged(HostRecord*, std::int32_t pin, std::int32_t status,
                                  std::uint32_t time) noexcept {
    seen.announcements.push_back({time, pin, status});
}

// Moves on only after a block is processed, so during the call it stands at the block's first
// sample.
std::uint32_t PluginSession::answerSampleClock(HostRecord*) noexcept {
    return hostSample;
}

std::intptr_t PluginSession::answerPinCount(HostRecord*) noexcept {
    return pins.pins;
}

const TimeInfo* PluginSession::answerTimeInfo(HostRecord*) noexcept {
    return &timeInfo;
}

// Draws nothing, so callers may add descriptions between steps without shifting the script; the
// answers still enter the record, zeros included.
void PluginSession::describe() {
    ModuleProperties module{};
    if (send(ModuleOpcodeGetModuleProperties, 0, 0, &module) != 0) {
        seen.descriptions.push_back(text(module.name) + "|" + text(module.identifier) + "|" +
                                    text(module.credit));
    }
    // One past the last pin, too: it must answer 0 and write nothing.
    for (std::int32_t pin = 0; pin <= pins.pins; ++pin) {
        PinProperties properties{};
        if (send(ModuleOpcodeGetPinProperties, pin, 0, &properties) != 0) {
            seen.descriptions.push_back(
                text(properties.name) + "|" + std::to_string(properties.direction) + "|" +
                std::to_string(properties.dataType) + "|" + text(properties.defaultValue) + "|" +
                text(properties.typeExtra));
        }
    }
}

void PluginSession::run(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && instance.created(); ++i) {
        step();
    }
}

// Spoiled time info lasts one block, because the next step overwrites it first. A spoiled sample
// rate stays until case 4 is drawn.
void PluginSession::disturb() {
    switch (draw(12)) {
    case 0:
        timeInfo.tempo = hostileTempos[draw(std::size(hostileTempos))];
        break;
    case 1:
        timeInfo.beatPosition = wildPositions[draw(std::size(wildPositions))];
        break;
    case 2:
        timeInfo.flags = 0xFFFFFFFFu;
        break;
    case 3:
        send(ModuleOpcodeSetSampleRate, 0, 0, nullptr, hostileRates[draw(std::size(hostileRates))]);
        break;
    case 4:
        send(ModuleOpcodeSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
        break;
    default:
        break;
    }
}

void PluginSession::step() {
    const std::uint32_t length = 1 + draw(maxBlock);
    const std::int32_t offset = static_cast<std::int32_t>(draw(maxOffset));
    if (draw(8) == 0) {
        transport->setTempo(transportSample, 40.0 + draw(2600) * 0.1);
    }
    if (draw(12) == 0) {
        if (transport->getRunning()) {
            transport->stop(transportSample);
        } else {
            transport->start(transportSample);
        }
    }
    if (draw(20) == 0) {
        transport->jump(transportSample, draw(100000) * 0.01);
    }
    if (draw(6) == 0) {
        // The braces evaluate left to right, which fixes the order of the two draws. The time
        // falls inside the coming block, and wraps with the 32-bit clock.
        HostEvent event{hostSample + draw(length), EventTypePinStatus, PinStatusOneOff,
                        divides[draw(std::size(divides))],
                        static_cast<std::uint32_t>(pins.choicePin)};
        send(ModuleOpcodeQueueEvent, 0, 0, &event);
    }
    if (draw(30) == 0) {
        send(ModuleOpcodeResume);
    }
    if (draw(10) == 0) {
        describe();
    }

    // The time told is that of the buffer's start: with 1000 samples played and an offset of 5, it
    // is sample 995. Requests sent earlier in this step still see the previous block's answer.
    timeInfo = transport->timeInfo(transportSample -
                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
    if (conduct == HostConduct::Hostile) {
        disturb();
    }
    // A sample the module fails to write stays NaN and shows in the digest, rather than passing on
    // a value from an earlier block.
    const float marker = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<float>& buffer : buffers) {
        std::fill(buffer.begin(), buffer.end(), marker);
    }
    instance.process(offset, length);
    for (std::size_t output = 0; output < buffers.size(); ++output) {
        for (std::uint32_t i = 0; i < length; ++i) {
            seen.outputDigests[output] =
                digest(seen.outputDigests[output], buffers[output][offset + i]);
        }
    }
    seen.samples += length;
    hostSample += length;
    transportSample += length;
}

} // namespace tactorium::testing
