/*
 * Streams float samples through libsndfile into the temporary path of `file_`, or refuses when
 * built without that library. Callers check opened() first, then write, then finish once, because
 * write and finish use the handle without testing it.
 */
#include "tools/minihost/wav_file.h"

#if MINIHOST_WITH_WAV
#include <sndfile.h>
#endif

namespace minihost {

#if MINIHOST_WITH_WAV

bool wavSupported() {
    return true;
}

WavFile::WavFile(const std::string& path, int channels, int sampleRate) : file_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* handle = sf_open(file_.temporaryPath().c_str(), SFM_WRITE, &info);
    if (handle == nullptr) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        openError_ = "cannot write " + path + ": " + sf_strerror(nullptr);
        return;
    }
    handle_ = handle;
}

WavFile::~WavFile() {
    if (handle_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(handle_));
    }
}

void WavFile::write(const float* frames, std::int64_t count) {
    // The count is in frames: 512 stereo frames read 1024 floats.
    if (sf_writef_float(static_cast<SNDFILE*>(handle_), frames, count) != count) {
        writeFailed_ = true;
    }
}

bool WavFile::finish(std::string& error) {
    const int closed = sf_close(static_cast<SNDFILE*>(handle_));
    // Cleared so that the destructor does not close it again.
    handle_ = nullptr;
    if (writeFailed_ || closed != 0) {
        error = "cannot write " + file_.path();
        return false;
    }
    return true;
}

#else

bool wavSupported() {
    return false;
}

WavFile::WavFile(const std::string& path, int, int) : file_(path) {
    // `handle_` stays null here, so opened() reports false.
    openError_ = "this build of minihost writes no WAV files (built without libsndfile)";
}

WavFile::~WavFile() = default;

void WavFile::write(const float*, std::int64_t) {
    writeFailed_ = true;
}

bool WavFile::finish(std::string& error) {
    error = openError_;
    return false;
}

#endif

} // namespace minihost
