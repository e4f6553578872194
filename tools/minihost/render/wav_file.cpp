#include "tools/minihost/render/wav_file.h"

#include "tools/minihost/text/number_text.h"

#if MINIHOST_WITH_WAV
#include <sndfile.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace minihost {

namespace {

// The chunks before the samples as libsndfile writes them for float data: RIFF, fmt
// (extensible), fact, PEAK and the data chunk's header.
constexpr std::uint64_t headerBytes = 128;
constexpr std::uint64_t bytesPerSample = 4;

} // namespace

std::uint64_t wavBytes(std::uint64_t frames, int channels) {
    return headerBytes + frames * static_cast<std::uint64_t>(channels) * bytesPerSample;
}

WavFile::WavFile(const std::string& path, int channels, int sampleRate, bool force)
    : file_(path, nullptr, force), channels_(channels), sampleRate_(sampleRate) {}

#if MINIHOST_WITH_WAV

bool wavSupported() {
    return true;
}

bool WavFile::open(std::uint64_t frames, std::string& error) {
    const std::uint64_t bytes = wavBytes(frames, channels_);
    if (bytes > wavLimit) {
        error = file_.name() + " would be " + formatBytes(bytes) +
                ", and a WAV file holds at most " + formatBytes(wavLimit) +
                ": render fewer bars or seconds";
        return false;
    }
    if (!file_.open(error)) {
        return false;
    }
    if (file_.kind() == OutputFile::Kind::Replaced) {
        std::error_code code;
        const std::filesystem::path folder =
            std::filesystem::absolute(file_.writtenPath(), code).parent_path();
        const std::filesystem::space_info space = std::filesystem::space(folder, code);
        if (!code && space.available < bytes) {
            error = file_.name() + " would be " + formatBytes(bytes) + ", and its disk has " +
                    formatBytes(space.available) + " free";
            return false;
        }
    }
    SF_INFO info{};
    info.samplerate = sampleRate_;
    info.channels = channels_;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    errno = 0;
    SNDFILE* handle = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (handle == nullptr) {
        // The system's reason where there is one, in the words every other output uses.
        const int reason = errno;
        error = "cannot write " + file_.name() + ": " +
                (reason != 0 ? std::strerror(reason) : sf_strerror(nullptr));
        return false;
    }
    handle_ = handle;
    return true;
}

WavFile::~WavFile() {
    if (handle_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(handle_));
    }
}

void WavFile::write(const float* frames, std::int64_t count) {
    errno = 0;
    if (sf_writef_float(static_cast<SNDFILE*>(handle_), frames, count) != count) {
        file_.fail(errno);
    }
}

bool WavFile::finish(std::string& error) {
    errno = 0;
    const int closed = sf_close(static_cast<SNDFILE*>(handle_));
    handle_ = nullptr;
    if (closed != 0) {
        file_.fail(errno);
    }
    return file_.finish(error);
}

#else

bool wavSupported() {
    return false;
}

bool WavFile::open(std::uint64_t, std::string& error) {
    error = "this build of minihost writes no WAV files (built without libsndfile)";
    return false;
}

WavFile::~WavFile() = default;

void WavFile::write(const float*, std::int64_t) {}

bool WavFile::finish(std::string& error) {
    error = "this build of minihost writes no WAV files (built without libsndfile)";
    return false;
}

#endif

} // namespace minihost
