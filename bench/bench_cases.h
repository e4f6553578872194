// The cases that the benchmarks measure and the counters that the results table reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace tactorium::bench {

inline const std::vector<std::int64_t> blockLengths{1, 2, 8, 32, 64, 256, 512, 4096};
inline const std::vector<std::int64_t> pulseDivides{1, 4, 24, 64};
inline const std::vector<std::int64_t> eventsPerBlock{1, 16, 256};
// The events are measured in blocks of this length, and compared with the dense one of it.
constexpr std::uint32_t eventBlockLength = 512;

inline constexpr char denseCase[] = "Dense";
inline constexpr char clockCase[] = "Clock";
inline constexpr char eventsCase[] = "Events";

// Seconds per sample, and the block length it was measured with.
inline constexpr char perSampleCounter[] = "perSample";
inline constexpr char blockCounter[] = "block";
// Seconds per queued event, block included.
inline constexpr char perEventCounter[] = "perEvent";

inline void countSamples(benchmark::State& state, double samplesPerIteration) {
    state.counters[perSampleCounter] =
        benchmark::Counter(samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters[blockCounter] = samplesPerIteration;
}

} // namespace tactorium::bench
