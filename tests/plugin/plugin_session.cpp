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

constexpr std::int32_t outputCount = 4;
constexpr std::int32_t declaredPins = 5;
constexpr std::int32_t pulseDividePin = 4;
constexpr double sampleRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0};
constexpr std::int32_t divides[] = {64, 32, 24, 16, 12, 8, 4, 3, 2, 1};

constexpr std::uint64_t digestBasis = 14695981039346656037u;
constexpr std::uint64_t digestPrime = 1099511628211u;

std::uint64_t digest(std::uint64_t sofar, float value) {
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (std::uint8_t byte : bytes) {
        sofar = (sofar ^ byte) * digestPrime;
    }
    return sofar;
}

EntryCalls& plainCalls() {
    static EntryCalls calls;
    return calls;
}

std::string text(const char* value) {
    return value != nullptr ? value : "(none)";
}

} // namespace

HostRecord* EntryCalls::create(PluginEntry entry, HostCallback callback) {
    return entry(callback);
}

std::int32_t EntryCalls::dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                                  std::int32_t value, void* pointer, float opt) {
    return record->dispatchEntry(record, code, index, value, pointer, opt);
}

void EntryCalls::process(HostRecord* record, std::int32_t bufferOffset, std::uint32_t samples) {
    record->processEntry(record, bufferOffset, samples);
}

// The session driven on this thread, for the duration of one call into the plug-in.
class PluginSession::Current {
  public:
    explicit Current(PluginSession& session) : previous(active) { active = &session; }
    ~Current() { active = previous; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    static PluginSession* session() { return active; }

  private:
    static thread_local PluginSession* active;
    PluginSession* previous;
};

thread_local PluginSession* PluginSession::Current::active = nullptr;

PluginSession::PluginSession(PluginEntry entry, std::uint32_t seed)
    : PluginSession(entry, seed, plainCalls()) {}

PluginSession::PluginSession(PluginEntry entry, std::uint32_t seed, EntryCalls& calls)
    : calls(calls), random(seed) {
    seen.outputDigests.fill(digestBasis);
    sampleRate = sampleRates[draw(std::size(sampleRates))];
    hostSample = random();
    tempo = 40.0 + draw(2600) * 0.1;
    beat = draw(100000) * 0.01;
    running = draw(4) != 0;
    {
        Current current(*this);
        instance = calls.create(entry, &PluginSession::callback);
    }
    if (instance == nullptr) {
        return;
    }
    send(ModuleOpcodeSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    send(ModuleOpcodeSetBlockSize, 0, maxBlock);
    send(ModuleOpcodeOpen);
    for (std::int32_t pin = 0; pin < outputCount; ++pin) {
        buffers[pin].resize(maxBlock + maxOffset);
        PinProperties properties{};
        send(ModuleOpcodeGetPinProperties, pin, 0, &properties);
        *static_cast<float**>(properties.variable) = buffers[pin].data();
    }
}

PluginSession::~PluginSession() {
    close();
}

void PluginSession::close() {
    if (instance != nullptr) {
        send(ModuleOpcodeClose);
        instance = nullptr;
    }
}

std::int32_t PluginSession::send(std::int32_t code, std::int32_t index, std::int32_t value,
                                 void* pointer, float opt) {
    Current current(*this);
    const std::int32_t answer = calls.dispatch(instance, code, index, value, pointer, opt);
    seen.answers.push_back(answer);
    return answer;
}

std::intptr_t TCT_CDECL PluginSession::callback(HostRecord*, std::int32_t code, std::int32_t index,
                                                std::int32_t value, void* pointer, float) {
    PluginSession* session = Current::session();
    return session != nullptr ? session->answer(code, index, value, pointer) : 0;
}

std::intptr_t PluginSession::answer(std::int32_t code, std::int32_t index, std::int32_t value,
                                    void* pointer) {
    switch (code) {
    case HostRequestSetOutputStatus:
        seen.announcements.push_back(
            {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)), index, value});
        return 0;
    case HostRequestGetSampleClock:
        return static_cast<std::intptr_t>(hostSample);
    case HostRequestGetPinCount:
        return declaredPins;
    case HostRequestGetTimeInfo:
        timeInfo.beatPosition = bufferBeat;
        timeInfo.tempo = tempo;
        timeInfo.flags = running ? TIME_INFO_TRANSPORT_RUNNING : 0;
        return reinterpret_cast<std::intptr_t>(&timeInfo);
    default:
        return 0;
    }
}

void PluginSession::describe() {
    ModuleProperties module{};
    if (send(ModuleOpcodeGetModuleProperties, 0, 0, &module) != 0) {
        seen.descriptions.push_back(text(module.name) + "|" + text(module.identifier) + "|" +
                                    text(module.credit));
    }
    // One past the last pin, too: it must answer 0 and write nothing.
    for (std::int32_t pin = 0; pin <= declaredPins; ++pin) {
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
    for (std::uint32_t i = 0; i < count && instance != nullptr; ++i) {
        step();
    }
}

void PluginSession::step() {
    const std::uint32_t length = 1 + draw(maxBlock);
    const std::int32_t offset = static_cast<std::int32_t>(draw(maxOffset));
    if (draw(8) == 0) {
        tempo = 40.0 + draw(2600) * 0.1;
    }
    if (draw(12) == 0) {
        running = !running;
    }
    if (draw(20) == 0) {
        beat = draw(100000) * 0.01;
    }
    if (draw(6) == 0) {
        HostEvent event{hostSample + draw(length), EventTypePinStatus, PinStatusOneOff,
                        divides[draw(std::size(divides))], pulseDividePin};
        send(ModuleOpcodeQueueEvent, 0, 0, &event);
    }
    if (draw(30) == 0) {
        send(ModuleOpcodeResume);
    }
    if (draw(10) == 0) {
        describe();
    }

    const double beatsPerSample = tempo / (sampleRate * 60.0);
    bufferBeat = running ? beat - offset * beatsPerSample : beat;
    const float marker = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<float>& buffer : buffers) {
        std::fill(buffer.begin(), buffer.end(), marker);
    }
    {
        Current current(*this);
        calls.process(instance, offset, length);
    }
    for (std::int32_t pin = 0; pin < outputCount; ++pin) {
        for (std::uint32_t i = 0; i < length; ++i) {
            seen.outputDigests[pin] = digest(seen.outputDigests[pin], buffers[pin][offset + i]);
        }
    }
    seen.samples += length;
    hostSample += length;
    if (running) {
        beat += length * beatsPerSample;
    }
}

} // namespace tactorium::testing
