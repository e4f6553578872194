#include "bench/bench_host.h"

namespace tactorium::bench {

namespace {

// The time information of the host that answers now.
const TimeInfo* answered = nullptr;
std::uint64_t requests = 0;

} // namespace

BenchHost::BenchHost() {
    timeInfo.tempo = tempo;
    timeInfo.flags = TIME_INFO_TRANSPORT_RUNNING;
    answered = &timeInfo;
}

BenchHost::~BenchHost() {
    if (answered == &timeInfo) {
        answered = nullptr;
    }
}

void BenchHost::moveTo(std::uint64_t sample) {
    timeInfo.beatPosition = static_cast<double>(sample) * tempo / (sampleRate * 60.0);
}

std::uint64_t BenchHost::timeInfoRequests() {
    return requests;
}

std::intptr_t TCT_CDECL BenchHost::answer(HostRecord*, std::int32_t code, std::int32_t,
                                          std::int32_t, void*, float) {
    if (code == HostRequestGetTimeInfo) {
        ++requests;
        return reinterpret_cast<std::intptr_t>(answered);
    }
    return 0;
}

} // namespace tactorium::bench
