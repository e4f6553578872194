// One clock instance made through the plug-in file's `main` and driven through its record by a
// host of its own, along a script drawn from a seed: sample rate, block lengths and offsets,
// tempo, transport stops, starts and jumps, "Pulse Divide" changes queued inside blocks, resumes
// and description requests. Everything the instance produces or tells is kept, so that two runs
// of one seed can be compared whole.
//
// The host is built on the host kit. Its one shared part, the callback router, orders nothing
// between threads, so whatever two sessions on different threads share that a race detector
// can see is the plug-in's.
#pragma once

#include "host_kit/entry_calls.h"
#include "host_kit/module_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/timeline.h"
#include "tests/fake_host.h"
#include "tests/plugin/pin_census.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tactorium::testing {

// All that one session saw.
struct SessionRecord {
    // Per output, an FNV-1a digest of the bit patterns of every sample of every block, in
    // order (a long session's samples would take too much memory to keep).
    std::vector<std::uint64_t> outputDigests;
    std::uint64_t samples = 0;
    std::vector<Announcement> announcements;
    // The answer to every request, in order.
    std::vector<std::int32_t> answers;
    // The texts and codes of every description answered, in order.
    std::vector<std::string> descriptions;
    bool operator==(const SessionRecord&) const = default;
};

// What the host answers besides a sound transport.
enum class HostConduct : std::uint8_t {
    Sound,
    // A third of the blocks, drawn, answer a tempo no sound host gives (0, NaN, infinite,
    // negative, tiny, huge), a wild position (NaN, infinite, beyond a 32-bit beat count) or
    // every flag set; now and then the module is told a sample rate of 0, NaN (a signalling
    // one too), infinity or below 0, and later the true one again.
    Hostile,
};

// Plain calls of the plug-in's functions unless `calls` says otherwise: a test may route them
// another way (through a misaligned stack) and expect the same session.
class PluginSession : public hostkit::RequestHandler {
  public:
    static constexpr std::uint32_t maxBlock = 512;
    static constexpr std::int32_t maxOffset = 16;

    PluginSession(PluginEntry entry, std::uint32_t seed, hostkit::EntryCalls* calls = nullptr,
                  HostConduct conduct = HostConduct::Sound);
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // The next `count` steps of the script: each is one block, with whatever the script puts
    // before it.
    void run(std::uint32_t count);
    // Asks for the module's and every pin's description, as a host's editor may at any time.
    void describe();
    void close();

    bool created() const { return instance.created(); }
    const SessionRecord& getRecord() const { return seen; }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    std::uint32_t answerSampleClock(HostRecord* record) noexcept override;
    std::intptr_t answerPinCount(HostRecord* record) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;
    std::int32_t send(std::int32_t code, std::int32_t index = 0, std::int32_t value = 0,
                      void* pointer = nullptr, float opt = 0.0f);
    void step();
    void disturb();
    std::uint32_t draw(std::uint32_t bound) { return random() % bound; }

    std::mt19937 random;
    HostConduct conduct;
    SessionRecord seen;

    // The host's side: its clock and transport. The module's clock starts at a drawn sample;
    // the transport counts from 0 there.
    double sampleRate;
    std::uint32_t hostSample;
    std::uint64_t transportSample = 0;
    std::optional<hostkit::Timeline> transport;
    TimeInfo timeInfo{};
    std::vector<std::vector<float>> buffers;
    hostkit::ModuleInstance instance;
    PinCensus pins;
};

} // namespace tactorium::testing
