// The --wav file: 32-bit float samples, one channel per audio output in pin order.
#pragma once

#include "tools/minihost/replaced_file.h"

#include <cstdint>
#include <string>

namespace minihost {

// False in a build without libsndfile; --wav is refused there.
bool wavSupported();

class WavFile {
  public:
    WavFile(const std::string& path, int channels, int sampleRate);
    ~WavFile();
    bool opened() const { return handle_ != nullptr; }
    const std::string& openError() const { return openError_; }

    // Interleaved frames, channels in pin order. A short write is reported by finish, so
    // that a truncated file is never committed.
    void write(const float* frames, std::int64_t count);
    // Closes the file; the caller commits it once every output of the run is complete.
    bool finish(std::string& error);
    ReplacedFile& file() { return file_; }

  private:
    ReplacedFile file_;
    void* handle_ = nullptr;
    std::string openError_;
    bool writeFailed_ = false;
};

} // namespace minihost
