// One clock instance made through the plug-in file's `main` and driven through its record by a
// host of its own, along a script drawn from a seed: sample rate, block lengths and offsets,
// tempo, transport stops, starts and jumps, "Pulse Divide" changes queued inside blocks, resumes
// and description requests. Everything the instance produces or tells is kept, so that two runs
// of one seed can be compared whole.
//
// The host keeps no state shared between sessions: the callback reaches the session through the
// calling thread, which is the one driving it. Sessions on different threads therefore share
// nothing on the host's side, and whatever two of them share can only be the plug-in's.
#pragma once

#include "tests/fake_host.h"
#include "tools/plugin_loader/plugin_library.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tactorium::testing {

// How a session reaches the plug-in's three functions. Plain calls here; a test may route
// them another way (through a misaligned stack) and expect the same session.
class EntryCalls {
  public:
    virtual ~EntryCalls() = default;
    virtual HostRecord* create(PluginEntry entry, HostCallback callback);
    virtual std::int32_t dispatch(HostRecord* record, std::int32_t code, std::int32_t index,
                                  std::int32_t value, void* pointer, float opt);
    virtual void process(HostRecord* record, std::int32_t bufferOffset, std::uint32_t samples);
};

// All that one session saw.
struct SessionRecord {
    // Per output pin, an FNV-1a digest of the bit patterns of every sample of every block, in
    // order (a long session's samples would take too much memory to keep).
    std::array<std::uint64_t, 4> outputDigests{};
    std::uint64_t samples = 0;
    std::vector<Announcement> announcements;
    // The answer to every request, in order.
    std::vector<std::int32_t> answers;
    // The texts and codes of every description answered, in order.
    std::vector<std::string> descriptions;
    bool operator==(const SessionRecord&) const = default;
};

class PluginSession {
  public:
    static constexpr std::uint32_t maxBlock = 512;
    static constexpr std::int32_t maxOffset = 16;

    PluginSession(PluginEntry entry, std::uint32_t seed, EntryCalls& calls);
    PluginSession(PluginEntry entry, std::uint32_t seed);
    // Closes the instance if the script has not.
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // The next `count` steps of the script: each is one block, with whatever the script puts
    // before it.
    void run(std::uint32_t count);
    // Asks for the module's and every pin's description, as a host's editor may at any time.
    void describe();
    void close();

    bool created() const { return instance != nullptr; }
    const SessionRecord& record() const { return seen; }

  private:
    class Current;
    static std::intptr_t TCT_CDECL callback(HostRecord* record, std::int32_t code,
                                            std::int32_t index, std::int32_t value, void* pointer,
                                            float opt);
    std::intptr_t answer(std::int32_t code, std::int32_t index, std::int32_t value, void* pointer);
    std::int32_t send(std::int32_t code, std::int32_t index = 0, std::int32_t value = 0,
                      void* pointer = nullptr, float opt = 0.0f);
    void step();
    std::uint32_t draw(std::uint32_t bound) { return random() % bound; }

    EntryCalls& calls;
    std::mt19937 random;
    HostRecord* instance = nullptr;
    SessionRecord seen;

    // The host's side: its clock and transport.
    double sampleRate;
    std::uint32_t hostSample;
    double tempo;
    double beat; // at the start of the next block
    bool running;
    double bufferBeat = 0.0; // at index 0 of the buffers of the block being processed
    TimeInfo timeInfo{};
    std::array<std::vector<float>, 4> buffers;
};

} // namespace tactorium::testing
