// Storing one level into a run of a buffer, as the outputs write their levels.
#pragma once

#include <cstdint>
#include <cstring>

namespace tactorium {

// Stores `level` into the `count` positions from `at`, count at least 1. Every position gets
// the level and nothing outside the run is touched, but a position may be written twice: a
// short run takes its first, middle and last position, a longer one goes by quads,
// `quadsPerTurn` a turn, and ends with the turn or quad that ends it, over the one before.
// Written out rather than a plain fill, which bench/run shows dearer at every block length
// hosts use. Two quads a turn serve the short runs of a module's outputs best; runs of whole
// host buffers pay for more.
template <std::int32_t quadsPerTurn = 2>
inline void storeLevel(float* at, std::int32_t count, float level) {
    static_assert(quadsPerTurn >= 2 && quadsPerTurn <= 16, "as many as the unrolled turn holds");
    using FloatQuad = float __attribute__((vector_size(16)));
    constexpr std::int32_t quadLength = 4;
    if (count < quadLength) {
        at[0] = level;
        at[static_cast<std::uint32_t>(count) / 2] = level;
        at[count - 1] = level;
        return;
    }
    const FloatQuad quad = {level, level, level, level};
    if constexpr (quadsPerTurn > 2) {
        constexpr std::int32_t turnLength = quadsPerTurn * quadLength;
        if (count >= turnLength) {
            auto storeTurn = [&quad](float* turn) {
#pragma GCC unroll 16
                for (std::int32_t i = 0; i < quadsPerTurn; ++i) {
                    std::memcpy(turn + i * quadLength, &quad, sizeof quad);
                }
            };
            float* const lastTurn = at + (count - turnLength);
            for (; at < lastTurn; at += turnLength) {
                storeTurn(at);
            }
            storeTurn(lastTurn);
            return;
        }
    }
    float* const lastQuad = at + (count - quadLength);
    for (; at + quadLength < lastQuad; at += 2 * quadLength) {
        std::memcpy(at, &quad, sizeof quad);
        std::memcpy(at + quadLength, &quad, sizeof quad);
    }
    if (at < lastQuad) {
        std::memcpy(at, &quad, sizeof quad);
    }
    std::memcpy(lastQuad, &quad, sizeof quad);
}

} // namespace tactorium
