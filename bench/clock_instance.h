// One clock instance as a host drives it: created through the library's entry, opened at the
// benchmark's sample rate and block length, its four outputs wired to buffers of one block,
// and processed block after block from buffer position 0 with the transport moving along.
#pragma once

#include "bench/bench_host.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tactorium::bench {

class ClockInstance {
  public:
    static constexpr std::int32_t outputCount = 4;

    ClockInstance(std::uint32_t blockLength, std::int32_t pulseDivide);
    ~ClockInstance();
    ClockInstance(const ClockInstance&) = delete;
    ClockInstance& operator=(const ClockInstance&) = delete;

    // A "Pulse Divide" choice (the one the instance already has, for a pure cost of events) at
    // `offset` samples into the next block.
    void queueDivide(std::uint32_t offset);
    void block();

    std::uint32_t blockLength() const { return length; }
    const float* output(std::int32_t pin) const { return buffers[pin].data(); }

  private:
    BenchHost host;
    HostRecord* record;
    std::uint32_t length;
    std::int32_t divide;
    std::uint64_t hostSample = 0;
    std::array<std::vector<float>, outputCount> buffers;
};

} // namespace tactorium::bench
