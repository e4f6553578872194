// Times per sample of the clock beside two writers of every sample of the same four outputs:
// the dense writer (a fill of each buffer with a level, as gcc vectorises it) and the C
// library's memset of the same bytes, the fastest store of a block this machine has, though
// one that only writes a level of 0.0. The three run in turn, round after round, in this one
// process, so that a change in the machine's speed falls on all three alike; each set takes
// every writer's median round, and the table gives the median of the sets' ratios with the
// lowest and highest beside it.
//
//   time_ratios [SETS [FIGURES]]   3 sets by default
//
// Prints Markdown tables: the clock's time over the dense writer's for each block length and
// divide, the dense writer's and memset's times, their ratio and the clock's over memset's at
// divide 4, and queued events. FIGURES: a file that gets the medians of the clock's ratios, one
// "name value" a line: time/ratio/BLOCK/DIVIDE over the dense writer, time/floor/BLOCK over
// memset at divide 4.
#include "bench/clock_instance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tactorium::bench {
namespace {

const std::vector<std::uint32_t> blockLengths{1, 8, 32, 64, 256, 512, 1024, 4096};
const std::vector<std::int32_t> pulseDivides{1, 4, 24, 64};
const std::vector<std::uint32_t> eventsPerBlock{1, 16, 256};
constexpr std::uint32_t eventBlockLength = 512;
constexpr std::int32_t eventPulseDivide = 4;
// Samples per round of each writer: long enough for the clock's resolution at the fastest
// writer, short enough that a round rarely holds a pause of the machine.
constexpr std::uint64_t roundSamples = 1 << 17;
constexpr int roundsPerSet = 21;

using Buffers = std::array<std::vector<float>, ClockInstance::outputCount>;

Buffers buffersOf(std::uint32_t length) {
    Buffers buffers;
    for (std::vector<float>& buffer : buffers) {
        buffer.assign(length, 0.0f);
    }
    return buffers;
}

// Keeps the stores into the buffer: the compiler must assume that they are read.
void keep(const float* data) {
    asm volatile("" : : "r"(data) : "memory");
}

void denseBlock(Buffers& buffers) {
    for (std::vector<float>& buffer : buffers) {
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        keep(buffer.data());
    }
}

void memsetBlock(Buffers& buffers) {
    for (std::vector<float>& buffer : buffers) {
        std::memset(buffer.data(), 0, buffer.size() * sizeof(float));
        keep(buffer.data());
    }
}

// Nanoseconds per sample of `blocks` calls of `block`, each of `blockLength` samples.
template <typename Block>
double nanosecondsPerSample(const Block& block, std::uint64_t blocks, std::uint32_t blockLength) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < blocks; ++i) {
        block();
    }
    const auto stop = std::chrono::steady_clock::now();
    const double nanoseconds = std::chrono::duration<double, std::nano>(stop - start).count();
    return nanoseconds / static_cast<double>(blocks * blockLength);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// A figure over the sets: their median and the lowest and highest.
struct Spread {
    double median;
    double low;
    double high;
};

Spread spreadOf(const std::vector<double>& values) {
    return {median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

std::string cell(const Spread& spread, const char* format) {
    char text[96];
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), spread.median, spread.low, spread.high);
    return text;
}

// Each writer's median nanoseconds per sample in each set, the three in turn in every round.
struct Timings {
    std::vector<double> clock;
    std::vector<double> dense;
    std::vector<double> floor;

    std::vector<double> ratios(const std::vector<double>& over,
                               const std::vector<double>& under) const {
        std::vector<double> result;
        for (std::size_t i = 0; i < over.size(); ++i) {
            result.push_back(over[i] / under[i]);
        }
        return result;
    }
    Spread clockOverDense() const { return spreadOf(ratios(clock, dense)); }
    Spread clockOverFloor() const { return spreadOf(ratios(clock, floor)); }
    Spread denseOverFloor() const { return spreadOf(ratios(dense, floor)); }
};

template <typename Block>
Timings interleaved(const Block& clockBlock, std::uint32_t blockLength, int sets) {
    Buffers buffers = buffersOf(blockLength);
    const std::uint64_t blocks = std::max<std::uint64_t>(1, roundSamples / blockLength);
    const auto dense = [&buffers] { denseBlock(buffers); };
    const auto floor = [&buffers] { memsetBlock(buffers); };
    // A first round of each, not counted, brings the code and the buffers in.
    nanosecondsPerSample(clockBlock, blocks, blockLength);
    nanosecondsPerSample(dense, blocks, blockLength);
    nanosecondsPerSample(floor, blocks, blockLength);
    Timings timings;
    for (int set = 0; set < sets; ++set) {
        std::vector<double> clockRounds, denseRounds, floorRounds;
        for (int round = 0; round < roundsPerSet; ++round) {
            clockRounds.push_back(nanosecondsPerSample(clockBlock, blocks, blockLength));
            denseRounds.push_back(nanosecondsPerSample(dense, blocks, blockLength));
            floorRounds.push_back(nanosecondsPerSample(floor, blocks, blockLength));
        }
        timings.clock.push_back(median(clockRounds));
        timings.dense.push_back(median(denseRounds));
        timings.floor.push_back(median(floorRounds));
    }
    return timings;
}

void printClockTables(int sets, std::FILE* figures) {
    std::vector<std::vector<Timings>> byDivide;
    for (std::int32_t divide : pulseDivides) {
        std::vector<Timings> row;
        for (std::uint32_t block : blockLengths) {
            ClockInstance clock(block, divide);
            row.push_back(interleaved([&clock] { clock.block(); }, block, sets));
        }
        byDivide.push_back(row);
    }

    std::printf("Clock time per sample over the dense writer's:\n\n| Pulse Divide |");
    for (std::uint32_t block : blockLengths) {
        std::printf(" block %u |", block);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < blockLengths.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    for (std::size_t d = 0; d < pulseDivides.size(); ++d) {
        std::printf("| %d |", pulseDivides[d]);
        for (std::size_t b = 0; b < blockLengths.size(); ++b) {
            const Spread ratio = byDivide[d][b].clockOverDense();
            std::printf(" %s |", cell(ratio, "%.2f").c_str());
            if (figures != nullptr) {
                std::fprintf(figures, "time/ratio/%u/%d %.4f\n", blockLengths[b], pulseDivides[d],
                             ratio.median);
            }
        }
        std::printf("\n");
    }

    // The writers' own figures, from the rounds beside divide 4.
    const std::vector<Timings>& writers = byDivide[1];
    const auto row = [&writers](const char* name, auto figure) {
        std::printf("| %s |", name);
        for (const Timings& timings : writers) {
            std::printf(" %s |", figure(timings).c_str());
        }
        std::printf("\n");
    };
    row("dense, ns per sample", [](const Timings& t) { return cell(spreadOf(t.dense), "%.3f"); });
    row("memset, ns per sample", [](const Timings& t) { return cell(spreadOf(t.floor), "%.3f"); });
    row("dense over memset", [](const Timings& t) { return cell(t.denseOverFloor(), "%.2f"); });
    row("clock (divide 4) over memset",
        [](const Timings& t) { return cell(t.clockOverFloor(), "%.2f"); });
    for (std::size_t b = 0; figures != nullptr && b < blockLengths.size(); ++b) {
        std::fprintf(figures, "time/floor/%u %.4f\n", blockLengths[b],
                     writers[b].clockOverFloor().median);
    }
}

void printEventTable(int sets) {
    std::printf("\nEvents queued in time order, spread over a block of %u (divide %d):\n\n",
                eventBlockLength, eventPulseDivide);
    std::printf("| Events per block | clock over dense | ns per event |\n|---|---|---|\n");
    for (std::uint32_t events : eventsPerBlock) {
        ClockInstance clock(eventBlockLength, eventPulseDivide);
        const Timings timings = interleaved(
            [&clock, events] {
                for (std::uint32_t i = 0; i < events; ++i) {
                    // Midpoints of equal parts of the block: distinct, inside it, in order.
                    clock.queueDivide((2 * i + 1) * eventBlockLength / (2 * events));
                }
                clock.block();
            },
            eventBlockLength, sets);
        std::vector<double> perEvent;
        for (double perSample : timings.clock) {
            perEvent.push_back(perSample * eventBlockLength / events);
        }
        std::printf("| %u | %s | %s |\n", events, cell(timings.clockOverDense(), "%.2f").c_str(),
                    cell(spreadOf(perEvent), "%.1f").c_str());
    }
}

} // namespace
} // namespace tactorium::bench

int main(int argc, char** argv) {
    const int sets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::FILE* figures = nullptr;
    if (argc > 2) {
        figures = std::fopen(argv[2], "w");
        if (figures == nullptr) {
            std::fprintf(stderr, "time_ratios: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    tactorium::bench::printClockTables(sets, figures);
    tactorium::bench::printEventTable(sets);
    if (figures != nullptr && std::fclose(figures) != 0) {
        std::fprintf(stderr, "time_ratios: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
