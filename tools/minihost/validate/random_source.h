// A small random source whose sequence is the same in every build and with every standard
// library, so that a seed names one run exactly.
#pragma once

#include <cstdint>

namespace tactorium::minihost {

class RandomSource {
  public:
    explicit RandomSource(std::uint64_t seed) : state(seed) {}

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
