#include "tools/minihost/render/wav_file.h"

#include "tools/minihost/text/number_text.h"

#if MINIHOST_WITH_WAV
#include <sndfile.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tactorium::minihost {

namespace {

// The chunks before the samples as libsndfile writes them for float data: RIFF, fmt
// (extensible), fact, the room it keeps for a PEAK chunk (padding here, see open) and the data
// chunk's header.
constexpr std::uint64_t headerBytes = 128;
constexpr std::uint64_t bytesPerSample = 4;

} // namespace

std::uint64_t wavBytes(std::uint64_t frames, int channels) {
    return headerBytes + frames * static_cast<std::uint64_t>(channels) * bytesPerSample;
}

WavFile::WavFile(const std::string& path, int sampleRate, bool force)
    : file(path, nullptr, force), sampleRate(sampleRate) {}

bool WavFile::reserve(std::string& error) {
    if (!wavSupported()) {
        error = "this build of minihost writes no WAV files (built without libsndfile)";
        return false;
    }
    if (!file.open(error)) {
        return false;
    }
    if (!file.seekable()) {
        error = "cannot write " + file.getName() +
                ": a WAV file needs an output minihost can seek in (a file, not a pipe or a "
                "terminal), since its header is written last";
        return false;
    }
    return true;
}

#if MINIHOST_WITH_WAV

bool wavSupported() {
    return true;
}

bool WavFile::open(int channelCount, std::uint64_t frames, std::string& error) {
    channels = channelCount;
    const std::uint64_t bytes = wavBytes(frames, channels);
    if (bytes > wavLimit) {
        error = file.getName() + " would be " + formatBytes(bytes) +
                ", and a WAV file holds at most " + formatBytes(wavLimit) +
                ": render fewer bars or seconds";
        return false;
    }
    if (file.getKind() == OutputFile::Kind::Replaced) {
        std::error_code code;
        const std::filesystem::path folder =
            std::filesystem::absolute(file.getWrittenPath(), code).parent_path();
        const std::filesystem::space_info space = std::filesystem::space(folder, code);
        if (!code && space.available < bytes) {
            error = file.getName() + " would be " + formatBytes(bytes) + ", and its disk has " +
                    formatBytes(space.available) + " free";
            return false;
        }
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    errno = 0;
    SNDFILE* opened = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (opened == nullptr) {
        // The system's reason where there is one, in the words every other output uses.
        const int reason = errno;
        error = "cannot write " + file.getName() + ": " +
                (reason != 0 ? std::strerror(reason) : sf_strerror(nullptr));
        return false;
    }
    // libsndfile's PEAK chunk holds the time of writing: without it, the same render gives
    // the same bytes.
    sf_command(opened, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    handle = opened;
    return true;
}

WavFile::~WavFile() {
    if (handle != nullptr) {
        sf_close(static_cast<SNDFILE*>(handle));
    }
}

void WavFile::write(const float* frames, std::int64_t count) {
    errno = 0;
    if (sf_writef_float(static_cast<SNDFILE*>(handle), frames, count) != count) {
        file.fail(errno);
    }
}

bool WavFile::finish(std::string& error) {
    errno = 0;
    const int closed = sf_close(static_cast<SNDFILE*>(handle));
    handle = nullptr;
    if (closed != 0) {
        file.fail(errno);
    }
    return file.finish(error);
}

#else

bool wavSupported() {
    return false;
}

bool WavFile::open(int, std::uint64_t, std::string& error) {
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

} // namespace tactorium::minihost
