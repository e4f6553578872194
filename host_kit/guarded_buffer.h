// A host buffer framed by guard words, for catching a module that writes where it was not
// asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tactorium::hostkit {

// `length` positions, each holding a marker until the module writes it, between two runs of
// guard words that the module must never write. The storage is allocated once, when the buffer
// is made; everything else allocates nothing. Marker and guard are bit patterns of the host's
// choosing, usually NaNs with payloads that no computation produces.
class GuardedBuffer {
  public:
    static constexpr std::size_t guardWords = 16;

    GuardedBuffer(std::size_t length, std::uint32_t markerBits, std::uint32_t guardBits);

    // Every position back to the marker and every guard word back to the guard.
    void reset() noexcept;

    // The address to put into an output's slot so that buffer index `first` is position 0:
    // with first 0, the buffer starts at position 0; with another, it stands for the stretch
    // of a longer host buffer from index `first` on. Computed on the address, since the start
    // of such a buffer lies outside this storage.
    float* bufferFor(std::int32_t first) noexcept;

    std::size_t getLength() const noexcept { return length; }
    std::uint32_t getGuardBits() const noexcept { return guardBits; }

    // The bits at a position, 0 to length - 1.
    std::uint32_t bitsAt(std::size_t position) const noexcept;
    float valueAt(std::size_t position) const noexcept;

    // The storage word by word: the guard before, the positions, the guard after.
    std::size_t words() const noexcept { return storage.size(); }
    bool isGuardWord(std::size_t word) const noexcept;
    // The position a word stands for: negative before the positions, length or more after.
    std::int64_t positionOf(std::size_t word) const noexcept;
    std::uint32_t wordBits(std::size_t word) const noexcept;

  private:
    std::size_t length;
    std::uint32_t markerBits;
    std::uint32_t guardBits;
    std::vector<float> storage;
};

} // namespace tactorium::hostkit
