// A small random source whose sequence is the same in every build and with every standard
// library, so that a seed names one run exactly.
#pragma once

#include <cstdint>
#include <string_view>

namespace tactorium::minihost {

class RandomSource {
  public:
    explicit RandomSource(std::uint64_t seed) : state(seed) {}
    // A stream of its own for each name under one seed: the seed mixed with a hash of the
    // name's bytes (64-bit FNV-1a), so that it is the same in every build, and a stream named
    // anew is apart from every other without a number picked for it.
    static RandomSource named(std::uint64_t seed, std::string_view name);

    std::uint64_t next();
    // A whole number from low to high, both included.
    std::int64_t between(std::int64_t low, std::int64_t high);
    // True with probability 1 / n.
    bool oneIn(std::int64_t n) { return between(1, n) == 1; }
    // A number in [0, 1).
    double unit();

  private:
    std::uint64_t state;
};

} // namespace tactorium::minihost
