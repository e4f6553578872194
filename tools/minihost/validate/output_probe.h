// An instance whose output buffers are traps. Before every call each buffer is filled with a
// marked NaN and framed by guard words; after it, the probe finds every write outside the
// block asked for, every sample not written where the module owes it, every NaN, infinite or
// subnormal sample, and every announcement outside the block.
//
// What the module owes: after announcing a change of a pin's level at sample t, it writes the
// new level into that pin's buffer for every sample from t on, for as many samples as the
// host's block size (or up to its next announced change). That is what lets a host read a
// level from the buffer and trust it while the module stays silent.
#pragma once

#include "host_kit/guarded_buffer.h"
#include "tools/minihost/host/host_instance.h"
#include "tools/minihost/host/module_description.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tactorium::minihost {

enum class OutputFault { OutsideBlock, NotWritten, BadSample, AnnouncedOutside, ControlWords };
constexpr std::size_t outputFaultKinds = 5;

struct FaultTally {
    long count = 0;
    std::string first;
};

class FaultLog {
  public:
    // Counts a fault; the description, built only for the first of its kind, says where.
    template <typename Describe> void note(OutputFault fault, Describe describe) {
        FaultTally& tally = tallies[static_cast<std::size_t>(fault)];
        if (tally.count++ == 0) {
            tally.first = describe();
        }
    }
    const FaultTally& tally(OutputFault fault) const {
        return tallies[static_cast<std::size_t>(fault)];
    }

  private:
    std::array<FaultTally, outputFaultKinds> tallies;
};

struct ProbeChange {
    std::uint64_t sample = 0; // on the host's 64-bit timeline
    std::int32_t pin = 0;
    float level = 0.0f;
};

class OutputProbe {
  public:
    OutputProbe(PluginEntry entry, const ModuleDescription& module, FaultLog& faults,
                std::string scenario);

    bool created() const { return instance.created(); }
    HostInstance& getInstance() { return instance; }
    const ModuleDescription& getModule() const { return module; }

    // The host kit's bring-up at this block size, which is also the buffers' capacity, with
    // every output wired to a guarded buffer.
    void start(float sampleRate, std::int32_t blockLength, std::int32_t hostPinCount);
    // The driver's call at buffer position offset, from its current host sample; offset +
    // count stays within the block size.
    void process(hostkit::TransportDriver& transport, std::int32_t offset, std::uint32_t count);

    std::int32_t getBlockSize() const { return blockSize; }
    // Every change inside a block, with the level read from the buffer.
    const std::vector<ProbeChange>& getChanges() const { return changes; }

  private:
    void inspect(std::uint64_t hostSample, std::int32_t offset, std::uint32_t count,
                 std::uint32_t callClock);
    void noteAnnouncements(std::uint64_t hostSample, std::int32_t offset, std::uint32_t count,
                           std::uint32_t callClock);
    void inspectFrame(std::size_t output, std::int32_t offset, std::uint32_t count);
    void inspectBlock(std::size_t output, std::int32_t offset, std::uint32_t count,
                      std::uint32_t callClock);
    // How a fault on this output begins: the scenario and the pin.
    std::string where(std::size_t output) const;
    // An entry that left the host's floating-point control words changed since the last look.
    void noteControlWords();

    HostInstance instance;
    const ModuleDescription& module;
    FaultLog& faults;
    std::string scenario;
    std::vector<std::int32_t> outputs;
    std::int32_t blockSize = 0;
    std::vector<hostkit::GuardedBuffer> storage;
    // Per output: samples still owed after the last change, and the level owed.
    std::vector<std::int64_t> owed;
    std::vector<std::uint32_t> owedBits;
    // Scratch: where in the current block an output's changes were announced.
    std::vector<std::uint32_t> announced;
    std::vector<ProbeChange> changes;
};

} // namespace tactorium::minihost
