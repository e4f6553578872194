// The host side of a benchmark, reduced to what a real host must do for a clock: answer the
// time information with a running transport that moves with every block, and take every other
// request without work, so that what is measured is the module.
#pragma once

#include "host/host_request.h"
#include "host/time_info.h"

#include <cstdint>

namespace tactorium::bench {

class BenchHost {
  public:
    static constexpr double sampleRate = 44100.0;
    static constexpr double tempo = 120.0;

    // Only one host answers at a time: the latest one constructed.
    BenchHost();
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    static HostCallback callback() { return &answer; }
    // Places buffer index 0 of the next block at this host sample.
    void moveTo(std::uint64_t sample);
    // Time-information requests answered so far, by any host.
    static std::uint64_t timeInfoRequests();

  private:
    static std::intptr_t TCT_CDECL answer(HostRecord* record, std::int32_t code, std::int32_t index,
                                          std::int32_t value, void* pointer, float opt);

    TimeInfo timeInfo{};
};

} // namespace tactorium::bench
