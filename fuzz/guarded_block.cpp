#include "fuzz/guarded_block.h"

#include "fuzz/failure.h"

#include <cmath>
#include <cstring>

namespace tactorium::fuzzing {

namespace {

constexpr std::uint32_t guardBits = 0x7FA5A5A5u; // a NaN with a payload nothing computes
constexpr float marker = -7777.0f;

bool isGuard(float word) {
    std::uint32_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    return bits == guardBits;
}

} // namespace

GuardedBlock::GuardedBlock(std::uint32_t length)
    : length(length), words(std::size_t{length} + 2 * guardWords, marker) {
    float guard;
    std::memcpy(&guard, &guardBits, sizeof guard);
    for (std::uint32_t i = 0; i < guardWords; ++i) {
        words[i] = guard;
        words[guardWords + length + i] = guard;
    }
}

float* GuardedBlock::bufferFor(std::int32_t offset) {
    // Computed on the address, not by pointer arithmetic: the buffer's start lies outside this
    // allocation, as it does for a host whose buffers are longer than one block.
    const auto first = reinterpret_cast<std::uintptr_t>(words.data() + guardWords);
    const auto shift = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset)) *
                       static_cast<std::uintptr_t>(sizeof(float));
    return reinterpret_cast<float*>(first - shift);
}

void GuardedBlock::check() const {
    for (std::uint32_t i = 0; i < guardWords; ++i) {
        if (!isGuard(words[i])) {
            fail("write before the block");
        }
        if (!isGuard(words[guardWords + length + i])) {
            fail("write after the block");
        }
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        if (!std::isfinite(words[guardWords + i])) {
            fail("NaN or infinite sample in the block");
        }
    }
}

} // namespace tactorium::fuzzing
