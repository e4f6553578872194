// The host side of a benchmark, on the host kit, reduced to what a real host must do for a
// clock: answer the time information with a running transport that moves with every block,
// and take every other request without work, so that what is measured is the module.
#pragma once

#include "tools/host_kit/request_handler.h"
#include "tools/host_kit/timeline.h"

#include "host/time_info.h"

#include <cstdint>

namespace tactorium::bench {

class BenchHost : public hostkit::RequestHandler {
  public:
    static constexpr double sampleRate = 44100.0;
    static constexpr double tempo = 120.0;

    // Places buffer index 0 of the next block at this host sample. The time information is
    // made when it is asked for, so that a block costs the host nothing beyond its answers.
    void moveTo(std::uint64_t sample) { bufferStart = sample; }
    // Changes of "Pulse Out" announced so far: one at every tick.
    std::uint64_t pulseEdges() const { return edges; }

  private:
    void outputChanged(HostRecord* record, std::int32_t pin, std::int32_t status,
                       std::uint32_t time) noexcept override;
    const TimeInfo* answerTimeInfo(HostRecord* record) noexcept override;

    hostkit::Timeline transport{sampleRate, tempo, 0.0, true};
    std::uint64_t bufferStart = 0;
    TimeInfo timeInfo{};
    std::uint64_t edges = 0;
};

} // namespace tactorium::bench
