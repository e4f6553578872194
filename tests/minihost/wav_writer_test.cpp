// The --wav file in every build: libsndfile's where the build has it, minihost's own writer
// elsewhere (the Windows build), and the same bytes from either.
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/render/plot_file.h"
#include "tools/minihost/render/wav_file.h"
#include "tools/minihost/render/wav_header.h"

#if MINIHOST_WITH_SNDFILE
#include <sndfile.h>
#endif

#include <cstdio>
#include <cstring>

namespace tactorium::minihost::testing {
namespace {

#if MINIHOST_WITH_SNDFILE
// The header minihost's own writer writes is libsndfile's, for the channel counts that name
// speakers and for those that do not.
TEST(MinihostWav, TheOwnWritersHeaderIsLibsndfiles) {
    const std::string path = "wav_header_test.wav";
    for (int channels : {1, 2, 3, 4, 6, 8}) {
        SCOPED_TRACE(channels);
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        const std::vector<float> frames(static_cast<std::size_t>(channels) * 300, 0.25f);
        ASSERT_EQ(sf_writef_float(file, frames.data(), 300), 300);
        sf_close(file);
        const std::string bytes = contents(path);
        EXPECT_EQ(bytes.size(), wavBytes(300, channels));
        EXPECT_EQ(bytes.substr(0, wavHeaderBytes(channels)), wavHeader(channels, 48000, 300));
    }
    std::remove(path.c_str());
}
#endif

// A render's file, whichever writer wrote it: the header for its frames, then the samples
// as the clock makes them (120 bpm at 44100 Hz, 4 pulses per beat: a tick every 2756.25
// samples, rounded up, from 0).
TEST(MinihostWav, ARenderWritesTheHeaderAndTheClocksSamples) {
    const std::string wav = "wav_writer_test.wav";
    const Outcome outcome = runMinihost({"render", plugin(), "--bars", "1", "--wav", wav});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string bytes = contents(wav);
    std::remove(wav.c_str());
    const std::uint64_t frames = 4 * 22050;
    ASSERT_EQ(bytes.size(), wavBytes(frames, 4));
    EXPECT_EQ(bytes.substr(0, wavHeaderBytes(4)), wavHeader(4, 44100, frames));
    const struct {
        std::size_t sample;
        float pulse, bar, tempo, transport;
    } levels[] = {{0, 0.5f, 0.5f, 12.0f, 1.0f},
                  {2756, 0.5f, 0.5f, 12.0f, 1.0f},
                  {2757, 0.0f, 0.0f, 12.0f, 1.0f},
                  {5513, 0.5f, 0.0f, 12.0f, 1.0f},
                  {frames - 1, 0.0f, 0.0f, 12.0f, 1.0f}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.sample);
        float frame[4];
        std::memcpy(frame, bytes.data() + wavHeaderBytes(4) + level.sample * sizeof frame,
                    sizeof frame);
        EXPECT_EQ(frame[0], level.pulse);
        EXPECT_EQ(frame[1], level.bar);
        EXPECT_EQ(frame[2], level.tempo);
        EXPECT_EQ(frame[3], level.transport);
    }
}

// Help offers only what the build does: --plot and its example where PNG is drawn, and
// otherwise neither, the option refused with the reason.
TEST(MinihostWav, RenderHelpNeverOffersWhatTheBuildRefuses) {
    const Outcome help = runMinihost({"render", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--wav"), std::string::npos);
    EXPECT_EQ(help.out.find("--plot") != std::string::npos, plotSupported()) << help.out;
    if (!plotSupported()) {
        const Outcome refused = runMinihost({"render", plugin(), "--plot", "refused.png"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("draws no PNG"), std::string::npos) << refused.err;
    }
}

} // namespace
} // namespace tactorium::minihost::testing
