#include "bench/bench_host.h"

namespace tactorium::bench {

std::intptr_t BenchHost::answer(HostRecord*, std::int32_t code, std::int32_t, std::int32_t, void*,
                                float) noexcept {
    if (code == HostRequestGetTimeInfo) {
        ++requests;
        timeInfo = transport.timeInfo(bufferStart);
        return reinterpret_cast<std::intptr_t>(&timeInfo);
    }
    return 0;
}

} // namespace tactorium::bench
