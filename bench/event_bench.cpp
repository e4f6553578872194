// The cost of events: the host queues k events in time order, spread evenly over one block,
// and the block then splits at each of them and handles it. Each event delivers the choice the
// clock already has, so what is measured is queueing, splitting and handling, not a new tempo.
#include "bench/bench_cases.h"
#include "bench/clock_instance.h"

#include <benchmark/benchmark.h>

namespace tactorium::bench {
namespace {

constexpr std::int32_t eventPulseDivide = 4;

void queuedEvents(benchmark::State& state) {
    const auto events = static_cast<std::uint32_t>(state.range(0));
    ClockInstance clock(eventBlockLength, eventPulseDivide);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < events; ++i) {
            // Midpoints of k equal parts of the block: distinct, inside it, in time order.
            clock.queueDivide((2 * i + 1) * eventBlockLength / (2 * events));
        }
        clock.block();
        benchmark::ClobberMemory();
    }
    countSamples(state, static_cast<double>(eventBlockLength));
    state.counters[perEventCounter] = benchmark::Counter(
        static_cast<double>(events),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(queuedEvents)->Name(eventsCase)->ArgName("events")->ArgsProduct({eventsPerBlock});

} // namespace
} // namespace tactorium::bench
