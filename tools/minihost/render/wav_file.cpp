/*
 * Writes a render's interleaved float samples as a WAV file through an OutputFile, which holds the
 * descriptor and is told of failures. The calls go reserve, open, write as often as needed, then
 * finish: reserve runs before the channel count is known, and open refuses a size that cannot fit
 * before start begins the file. MINIHOST_WITH_SNDFILE picks one of two sets of start, write and
 * finish, and both end through the OutputFile's own finish.
 */
#include "tools/minihost/render/wav_file.h"

#include "tools/minihost/render/wav_header.h"
#include "tools/minihost/text/number_text.h"

#if MINIHOST_WITH_SNDFILE
#include <sndfile.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tactorium::minihost {

std::uint64_t wavBytes(std::uint64_t frames, int channels) {
    // Counted in 64 bits, so that a size past 4 GiB is seen as such and not wrapped. One second of
    // stereo at 44100 Hz takes 112 + 44100 * 2 * 4 = 352912 bytes.
    return wavHeaderBytes(channels) + frames * static_cast<std::uint64_t>(channels) * sizeof(float);
}

WavFile::WavFile(const std::string& path, int sampleRate, bool force)
    : file(path, nullptr, force), sampleRate(sampleRate) {}

bool WavFile::reserve(std::string& error) {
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
        // Made absolute first, as a bare file name has an empty parent path. If the free space
        // cannot be read, the check is passed over and the render goes on.
        const std::filesystem::path folder =
            std::filesystem::absolute(file.getWrittenPath(), code).parent_path();
        const std::filesystem::space_info space = std::filesystem::space(folder, code);
        if (!code && space.available < bytes) {
            error = file.getName() + " would be " + formatBytes(bytes) + ", and its disk has " +
                    formatBytes(space.available) + " free";
            return false;
        }
    }
    return start(frames, error);
}

#if MINIHOST_WITH_SNDFILE

bool WavFile::start(std::uint64_t, std::string& error) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    // Cleared so that a reason read after a failure is not one left by an earlier call.
    errno = 0;
    // SF_FALSE keeps the descriptor open when libsndfile closes its handle, since finish still has
    // to finish the OutputFile.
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
    // A handle is left only when finish was not reached. The file member is destroyed after this
    // body, so sf_close still has its descriptor to write to.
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
    // Cleared even when the close failed, so that the destructor does not close it again.
    handle = nullptr;
    if (closed != 0) {
        file.fail(errno);
    }
    return file.finish(error);
}

#else

// The header goes first, with the sizes of the frames announced; the samples follow as they
// are, the machine's floats being little-endian as the format's are.
static_assert(std::endian::native == std::endian::little);

bool WavFile::start(std::uint64_t frames, std::string&) {
    framesAnnounced = frames;
    const std::string header = wavHeader(channels, sampleRate, frames);
    file.write(header.data(), header.size());
    return true;
}

WavFile::~WavFile() = default;

void WavFile::write(const float* frames, std::int64_t count) {
    file.write(frames, static_cast<std::size_t>(count) * static_cast<std::size_t>(channels) *
                           sizeof(float));
    framesWritten += static_cast<std::uint64_t>(count);
}

bool WavFile::finish(std::string& error) {
    if (!file.finish(error)) {
        return false;
    }
    // The header's sizes were fixed before the first sample, so a render of more or fewer frames
    // would leave a header that contradicts its data.
    if (framesWritten != framesAnnounced) {
        error = "cannot write " + file.getName() + ": " + std::to_string(framesWritten) +
                " frames written where its header says " + std::to_string(framesAnnounced);
        return false;
    }
    return true;
}

#endif

} // namespace tactorium::minihost
