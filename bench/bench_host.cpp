#include "bench/bench_host.h"

#include "modules/clock/clock_module.h"

namespace tactorium::bench {

std::intptr_t BenchHost::answer(HostRecord*, std::int32_t code, std::int32_t index, std::int32_t,
                                void*, float) noexcept {
    if (code == HostRequestGetTimeInfo) {
        timeInfo = transport.timeInfo(bufferStart);
        return reinterpret_cast<std::intptr_t>(&timeInfo);
    }
    if (code == HostRequestSetOutputStatus && index == ClockModule::PulseOutPin) {
        ++edges;
    }
    return 0;
}

} // namespace tactorium::bench
