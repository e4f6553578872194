/*
 * Builds a WAV header in memory, field by field and low byte first, from the channel count, sample
 * rate and frame count. Since it states the sizes of samples not yet written, the frame count has
 * to be final when it is called.
 */
#include "tools/minihost/render/wav_header.h"

namespace tactorium::minihost {

namespace {

constexpr std::uint32_t bytesPerSample = 4;

// The speakers libsndfile names for these channel counts; none for the others.
std::uint32_t channelMask(int channels) {
    // Each mask has as many bits set as there are channels; 0 assigns the channels to no speakers.
    switch (channels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 4:
        return 0x33;
    case 6:
        return 0x3F;
    case 8:
        return 0xFF;
    default:
        return 0;
    }
}

void put16(std::string& bytes, std::uint32_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string& bytes, std::uint32_t value) {
    // The low half goes first: 0x12345678 becomes 78 56 34 12.
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

} // namespace

std::uint64_t wavHeaderBytes(int channels) {
    return 96 + 8 * static_cast<std::uint64_t>(channels);
}

std::string wavHeader(int channels, int sampleRate, std::uint64_t frames) {
    const auto count = static_cast<std::uint32_t>(channels);
    // The product is 64-bit and is cut to 32 here, so the caller has to refuse larger files
    // beforehand, as WavFile::open does.
    const auto dataBytes = static_cast<std::uint32_t>(frames * count * bytesPerSample);
    const auto fileBytes = static_cast<std::uint32_t>(wavHeaderBytes(channels)) + dataBytes;
    std::string bytes;
    bytes += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 100 stereo frames make 112 + 800 = 912 bytes, and
    // the field says 904.
    put32(bytes, fileBytes - 8);
    bytes += "WAVEfmt ";
    put32(bytes, 40);
    put16(bytes, 0xFFFE); // WAVE_FORMAT_EXTENSIBLE
    put16(bytes, count);
    put32(bytes, static_cast<std::uint32_t>(sampleRate));
    put32(bytes, static_cast<std::uint32_t>(sampleRate) * count * bytesPerSample);
    put16(bytes, count * bytesPerSample);
    put16(bytes, 8 * bytesPerSample);
    put16(bytes, 22);                 // the extension's size
    put16(bytes, 8 * bytesPerSample); // valid bits
    put32(bytes, channelMask(channels));
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    bytes += std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    bytes += "fact";
    put32(bytes, 4);
    put32(bytes, static_cast<std::uint32_t>(frames));
    bytes += "PAD ";
    put32(bytes, 8 + 8 * count);
    bytes += std::string(8 + 8 * count, '\0');
    bytes += "data";
    put32(bytes, dataBytes);
    return bytes;
}

} // namespace tactorium::minihost
