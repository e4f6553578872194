// One clock instance as a host drives it: created through the factory that `main` uses,
// brought up by the host kit at the benchmark's sample rate and block length, its outputs wired
// to buffers of one block (or longer ones), and processed block after block from buffer position
// 0 with the transport moving along.
#pragma once

#include "bench/bench_host.h"
#include "host_kit/module_instance.h"
#include "host_kit/transport_driver.h"
#include "modules/clock/clock_pins.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tactorium {
class ModuleBase;
}

namespace tactorium::bench {

class ClockInstance {
  public:
    // From the clock's pin table, so that the buffers and the dense writer cover every output.
    static constexpr std::size_t outputCount = clockOutputCount;

    // How a request reaches the instance: through the record's entries, as a host sends it, or
    // straight to the module's operation, so that an instruction count of the entries under
    // callgrind leaves it out.
    enum class Path { Entry, Uncounted };

    // `bufferLength` of 0: buffers of one block.
    ClockInstance(std::uint32_t blockLength, std::int32_t pulseDivide,
                  std::uint32_t bufferLength = 0);

    // A "Pulse Divide" choice (the one the instance already has, for a pure cost of events) at
    // `offset` samples into the next block.
    void queueDivide(std::uint32_t offset, Path path = Path::Entry);
    void block();
    // `samples` from the current host sample on, at most the buffers' length.
    void block(std::uint32_t samples, Path path);
    // Moves on by `samples` through the module's operation, in pieces of the buffers' length.
    void skip(std::uint64_t samples);

    std::uint64_t hostPosition() const { return driver.getHostSample(); }
    std::uint64_t pulseEdges() const { return host.getPulseEdges(); }
    const float* output(std::int32_t pin) const { return buffers[pin].data(); }

  private:
    ModuleBase& module();

    BenchHost host;
    std::uint32_t length;
    std::int32_t divide;
    std::uint32_t bufferLength;
    std::array<std::vector<float>, outputCount> buffers;
    hostkit::ModuleInstance instance;
    hostkit::TransportDriver driver;
};

} // namespace tactorium::bench
