// The cost of a block of the clock, sample by sample, beside the cost of writing every sample
// of four outputs: what a writer pays that does not know its outputs hold their levels.
#include "bench/bench_cases.h"
#include "bench/clock_instance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tactorium::bench {
namespace {

void denseFill(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::array<std::vector<float>, ClockInstance::outputCount> buffers;
    for (std::vector<float>& buffer : buffers) {
        buffer.assign(length, 0.0f);
    }
    const float level = 0.5f;
    for (auto _ : state) {
        for (std::vector<float>& buffer : buffers) {
            std::fill(buffer.begin(), buffer.end(), level);
            benchmark::DoNotOptimize(buffer.data());
        }
        benchmark::ClobberMemory();
    }
    countSamples(state, static_cast<double>(length));
}

void clockProcess(benchmark::State& state) {
    ClockInstance clock(static_cast<std::uint32_t>(state.range(0)),
                        static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        clock.block();
        benchmark::ClobberMemory();
    }
    countSamples(state, static_cast<double>(clock.blockLength()));
}

BENCHMARK(denseFill)->Name(denseCase)->ArgName("block")->ArgsProduct({blockLengths});
BENCHMARK(clockProcess)
    ->Name(clockCase)
    ->ArgNames({"block", "divide"})
    ->ArgsProduct({blockLengths, pulseDivides});

} // namespace
} // namespace tactorium::bench
