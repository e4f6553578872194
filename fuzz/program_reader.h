// Reads a fuzzer's input as a stream of little-endian values. Past the end every value reads
// as zero, so a cut-off program still runs to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tactorium::fuzzing {

class ProgramReader {
  public:
    ProgramReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool atEnd() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return value;
    }

    std::int32_t signedWord() { return static_cast<std::int32_t>(word()); }

    std::uint64_t doubleWord() {
        const std::uint64_t low = word();
        return low | static_cast<std::uint64_t>(word()) << 32;
    }

    float floatBits() {
        const std::uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    double doubleBits() {
        const std::uint64_t bits = doubleWord();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace tactorium::fuzzing
