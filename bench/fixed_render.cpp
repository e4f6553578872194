// One fixed long render for counting instructions: a minute of the clock at 44100 Hz, 120 bpm,
// "Pulse Divide" 4, in blocks of 512 with the transport running; or, with "dense", the same
// number of samples written into four buffers. Run under callgrind with the collection toggled
// on the render function alone, so that set-up and teardown are not counted.
//
// fixed_render [clock|dense] [block length] [pulse divide]: the two numbers change the render
// for a closer look at one case; bench/run uses the defaults. Prints the samples rendered.
#include "bench/clock_instance.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tactorium::bench {
namespace {

constexpr std::uint32_t defaultBlockLength = 512;
constexpr std::int32_t defaultPulseDivide = 4;
constexpr std::uint32_t renderSamples = 2646016; // just over 60 seconds, 5168 blocks of 512

[[gnu::noinline]] void renderClock(ClockInstance& clock, std::uint32_t blocks) {
    for (std::uint32_t i = 0; i < blocks; ++i) {
        clock.block();
    }
}

using DenseBuffers = std::array<std::vector<float>, ClockInstance::outputCount>;

[[gnu::noinline]] void renderDense(DenseBuffers& buffers, std::uint32_t blocks) {
    for (std::uint32_t i = 0; i < blocks; ++i) {
        for (std::vector<float>& buffer : buffers) {
            std::fill(buffer.begin(), buffer.end(), 0.5f);
            asm volatile("" : : "r"(buffer.data()) : "memory");
        }
    }
}

} // namespace
} // namespace tactorium::bench

int main(int argc, char** argv) {
    using namespace tactorium::bench;
    const bool dense = argc > 1 && std::strcmp(argv[1], "dense") == 0;
    const auto blockLength = argc > 2
                                 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                 : defaultBlockLength;
    const auto divide = argc > 3 ? static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10))
                                 : defaultPulseDivide;
    if (blockLength == 0) {
        return 2;
    }
    const std::uint32_t blocks = renderSamples / blockLength;
    if (dense) {
        DenseBuffers buffers;
        for (std::vector<float>& buffer : buffers) {
            buffer.assign(blockLength, 0.0f);
        }
        renderDense(buffers, blocks);
    } else {
        ClockInstance clock(blockLength, divide);
        renderClock(clock, blocks);
    }
    std::printf("%lu\n", static_cast<unsigned long>(blocks) * blockLength);
    return 0;
}
