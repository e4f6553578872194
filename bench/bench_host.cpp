/*
 * Counts the announced changes of the clock's pulse output and ignores every other pin's.
 */
#include "bench/bench_host.h"

#include "modules/clock/clock_module.h"

namespace tactorium::bench {

void BenchHost::outputChanged(HostRecord*, std::int32_t pin, std::int32_t, std::uint32_t) noexcept {
    if (pin == ClockModule::PulseOutPin) {
        ++edges;
    }
}

} // namespace tactorium::bench
