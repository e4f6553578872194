// One host buffer for one block, with guard words on both sides.
#pragma once

#include <cstdint>
#include <vector>

namespace tactorium::fuzzing {

// Stands for the positions offset .. offset + length - 1 of a host buffer. Each position starts
// out holding a finite marker, each guard word a NaN pattern that the module never writes.
class GuardedBlock {
  public:
    explicit GuardedBlock(std::uint32_t length);

    // The buffer address for the output slot: with it, buffer position `offset` is this block's
    // first position, whatever the offset.
    float* bufferFor(std::int32_t offset);
    // Fails when a guard word has changed, or when a position holds a NaN or an infinity.
    void check() const;

  private:
    static constexpr std::uint32_t guardWords = 16;
    std::uint32_t length;
    std::vector<float> words; // guard, the block's positions, guard
};

} // namespace tactorium::fuzzing
