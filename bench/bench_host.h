// The host side of a benchmark, on the host kit, reduced to what a real host must do for a
// clock: answer the time information with a running transport that moves with every block,
// and take every other request without work, so that what is measured is the module.
#pragma once

#include "host_kit/driver_time_handler.h"
#include "host_kit/timeline.h"

#include <cstdint>

namespace tactorium::bench {

class BenchHost : public hostkit::DriverTimeHandler {
  public:
    static constexpr double sampleRate = 44100.0;
    static constexpr double tempo = 120.0;

    static hostkit::Timeline transport() { return {sampleRate, tempo, 0.0, true}; }
    // Changes of "Pulse Out" announced so far: one at every tick.
    std::uint64_t getPulseEdges() const { return edges; }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;

    std::uint64_t edges = 0;
};

} // namespace tactorium::bench
