// The --wav file: 32-bit float samples, one channel per audio output in pin order, with a
// WAVE_FORMAT_EXTENSIBLE header (the format asks for it above two channels). Written by
// libsndfile where the build has it, and otherwise (the Windows build) by a writer of
// minihost's own, which writes the same bytes.
#pragma once

#include "tools/minihost/output/output_file.h"

#include <cstdint>
#include <string>

namespace tactorium::minihost {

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
    // Starts the file of `frames` frames once it is open and known to fit.
    bool start(std::uint64_t frames, std::string& error);

    OutputFile file;
    int channels = 0;
    int sampleRate;
    void* handle = nullptr;            // libsndfile's
    std::uint64_t framesAnnounced = 0; // minihost's own writer's
    std::uint64_t framesWritten = 0;
};

} // namespace tactorium::minihost
