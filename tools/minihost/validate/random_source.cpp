/*
 * Steps a 64-bit counter and mixes it into numbers; between and unit each draw through next
 * exactly once, so a change in the number or order of calls shifts all later values.
 */
#include "tools/minihost/validate/random_source.h"

namespace tactorium::minihost {

RandomSource RandomSource::named(std::uint64_t seed, std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        // Without the cast, a byte above 0x7F would widen with its high bits set where char is
        // signed, and the same name would hash differently there.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return RandomSource(seed ^ hash);
}

// splitmix64.
std::uint64_t RandomSource::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int64_t RandomSource::between(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1u;
    return low + static_cast<std::int64_t>(span == 0 ? next() : next() % span);
}

double RandomSource::unit() {
    // Keeps the top 53 bits, as many as a double holds exactly; the largest result is 1 - 2^-53,
    // so 1 is never reached.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

} // namespace tactorium::minihost
