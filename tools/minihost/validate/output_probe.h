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

namespace minihost {

enum class OutputFault { OutsideBlock, NotWritten, BadSample, AnnouncedOutside };
constexpr std::size_t outputFaultKinds = 4;

struct FaultTally {
    long count = 0;
    std::string first;
};

class FaultLog {
  public:
    // Counts a fault; the description, built only for the first of its kind, says where.
    template <typename Describe> void note(OutputFault fault, Describe describe) {
        FaultTally& tally = tallies_[static_cast<std::size_t>(fault)];
        if (tally.count++ == 0) {
            tally.first = describe();
        }
    }
    const FaultTally& tally(OutputFault fault) const {
        return tallies_[static_cast<std::size_t>(fault)];
    }

  private:
    std::array<FaultTally, outputFaultKinds> tallies_;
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

    bool created() const { return instance_.created(); }
    HostInstance& instance() { return instance_; }
    const ModuleDescription& module() const { return module_; }

    // The host kit's bring-up at this block size, which is also the buffers' capacity, with
    // every output wired to a guarded buffer.
    void start(float sampleRate, std::int32_t blockSize, std::int32_t hostPinCount);
    // One call at buffer position offset, its first sample at `hostSample` on the host's
    // timeline; offset + count stays within the block size.
    void process(std::uint64_t hostSample, std::int32_t offset, std::uint32_t count);
    // The host's clock moves by delta samples (a seek), and the instance is told by Resume.
    void moveClock(std::int64_t delta);

    std::int32_t blockSize() const { return blockSize_; }
    // Every change inside a block, with the level read from the buffer.
    const std::vector<ProbeChange>& changes() const { return changes_; }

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

    HostInstance instance_;
    const ModuleDescription& module_;
    FaultLog& faults_;
    std::string scenario_;
    std::vector<std::int32_t> outputs_;
    std::int32_t blockSize_ = 0;
    std::vector<tactorium::hostkit::GuardedBuffer> storage_;
    // Per output: samples still owed after the last change, and the level owed.
    std::vector<std::int64_t> owed_;
    std::vector<std::uint32_t> owedBits_;
    // Scratch: where in the current block an output's changes were announced.
    std::vector<std::uint32_t> announced_;
    std::vector<ProbeChange> changes_;
};

} // namespace minihost
