/*
 * Lays guards and positions out in one vector and translates between word indices and positions by
 * the length of the leading guard. The constructor sizes the vector and fills it through reset,
 * which can be called again before another run. Contents can be read back as bits, because a NaN
 * never compares equal to itself as a float.
 */
#include "host_kit/guarded_buffer.h"

#include <cstring>

namespace tactorium::hostkit {

namespace {

float floatOf(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

GuardedBuffer::GuardedBuffer(std::size_t length, std::uint32_t markerBits, std::uint32_t guardBits)
    : length(length), markerBits(markerBits), guardBits(guardBits),
      storage(length + 2 * guardWords) {
    reset();
}

void GuardedBuffer::reset() noexcept {
    const float marker = floatOf(markerBits);
    const float guard = floatOf(guardBits);
    for (std::size_t word = 0; word < storage.size(); ++word) {
        storage[word] = isGuardWord(word) ? guard : marker;
    }
}

float* GuardedBuffer::bufferFor(std::int32_t first) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(storage.data() + guardWords);
    // Sign-extended, then multiplied in wrapping unsigned arithmetic, so a negative index works
    // too. With first 64 and 4-byte floats, the result lies 256 bytes before position 0.
    const auto shift = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(first)) *
                       static_cast<std::uintptr_t>(sizeof(float));
    return reinterpret_cast<float*>(start - shift);
}

std::uint32_t GuardedBuffer::bitsAt(std::size_t position) const noexcept {
    return wordBits(guardWords + position);
}

float GuardedBuffer::valueAt(std::size_t position) const noexcept {
    return storage[guardWords + position];
}

bool GuardedBuffer::isGuardWord(std::size_t word) const noexcept {
    return word < guardWords || word >= guardWords + length;
}

// Both operands become signed before subtracting: word 0 gives -16, where unsigned arithmetic
// would wrap.
std::int64_t GuardedBuffer::positionOf(std::size_t word) const noexcept {
    return static_cast<std::int64_t>(word) - static_cast<std::int64_t>(guardWords);
}

std::uint32_t GuardedBuffer::wordBits(std::size_t word) const noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &storage[word], sizeof bits);
    return bits;
}

} // namespace tactorium::hostkit
