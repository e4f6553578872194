// The chunks before a --wav file's samples: RIFF, fmt (WAVE_FORMAT_EXTENSIBLE with 32-bit
// float samples, as more than two channels ask for), fact, a PAD chunk of the size a PEAK
// chunk of this many channels would take, and the data chunk's header. It is the header that
// libsndfile writes with its PEAK chunk switched off, byte for byte, so that every build's
// WAV files are the same bytes, with libsndfile or with minihost's own writer.
#pragma once

#include <cstdint>
#include <string>

namespace tactorium::minihost {

// Its length: 96 bytes and 8 a channel.
std::uint64_t wavHeaderBytes(int channels);

// The header of a file of `frames` frames, whose sizes must fit the fields' 32 bits.
std::string wavHeader(int channels, int sampleRate, std::uint64_t frames);

} // namespace tactorium::minihost
