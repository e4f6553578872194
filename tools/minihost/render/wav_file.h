// The --wav file: 32-bit float samples, one channel per audio output in pin order, with a
// WAVE_FORMAT_EXTENSIBLE header (the format asks for it above two channels).
#pragma once

#include "tools/minihost/output/output_file.h"

#include <cstdint>
#include <string>

namespace tactorium::minihost {

// False in a build without libsndfile; --wav is refused there.
bool wavSupported();

// The size of a file of this many frames, header included.
std::uint64_t wavBytes(std::uint64_t frames, int channels);
// A WAV file's sizes are 32-bit: it holds at most this many bytes.
constexpr std::uint64_t wavLimit = 0xFFFFFFFFull;

class WavFile {
  public:
    // `force` replaces a read-only file.
    WavFile(const std::string& path, int sampleRate, bool force);
    ~WavFile();
    // Opens the file, before the render knows its channels; a WAV needs an output it can seek
    // in, to write its header last.
    bool reserve(std::string& error);
    // Readies the file for `frames` frames of `channels`: refused when they exceed what a WAV
    // file holds or the free space of the disk it goes to.
    bool open(int channels, std::uint64_t frames, std::string& error);

    // Interleaved frames, channels in pin order. A short write is reported by finish, so
    // that a truncated file is never committed.
    void write(const float* frames, std::int64_t count);
    // Closes the file; the caller commits it once every output of the run is complete.
    bool finish(std::string& error);
    OutputFile& getFile() { return file; }
    const OutputFile& getFile() const { return file; }

  private:
    OutputFile file;
    int channels = 0;
    int sampleRate;
    void* handle = nullptr;
};

} // namespace tactorium::minihost
