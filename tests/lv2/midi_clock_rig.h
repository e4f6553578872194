// The MIDI clock plug-in in the bundle's binary, run in cycles as an LV2 host runs it, with
// every message it writes kept at its sample since activation.
#pragma once

#include "tests/lv2/lv2_rig.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tactorium::testing {

struct MidiMessage {
    std::size_t sample;
    std::vector<std::uint8_t> bytes;
};

class MidiClockRig {
  public:
    // The output buffer holds `capacity` bytes, sequence header included, as its atom size
    // says; the rig checks that nothing is written past them.
    explicit MidiClockRig(double rate = 48000.0, std::optional<std::int32_t> largestBlock = {},
                          std::uint32_t capacity = 1 << 16);

    bool instantiated() const { return rig.instantiated(); }
    void activate();
    void run(std::uint32_t length, const std::vector<HostPosition>& messages = {});
    // The same in three steps, so that a test can watch the plug-in's run() alone.
    void prepare(std::uint32_t length, const std::vector<HostPosition>& messages);
    void runPrepared();
    void collect();

    // The controls, as the host holds them.
    float messages = 2.0f;
    float clockWhileStopped = 0.0f;
    float resumeLead = 0.0f;

    std::vector<MidiMessage> received;
    std::size_t samples = 0; // run since activation
    bool wellFormed = true;  // every sequence valid, its events in order and in the run
    bool overran = false;    // a byte past the capacity changed

  private:
    Lv2Rig rig;
    std::uint32_t capacity;
    std::vector<std::uint64_t> output;
    std::uint32_t count = 0;
    std::uint32_t midiEvent;
    std::uint32_t sequenceType;
};

} // namespace tactorium::testing
