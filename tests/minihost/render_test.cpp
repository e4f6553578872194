#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"
#include "tools/minihost/render/schedule.h"
#include "tools/minihost/render/wav_file.h"

#if MINIHOST_WITH_SNDFILE
#include <sndfile.h>
#endif

#include <cstdio>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace tactorium::minihost::testing {
namespace {

#if MINIHOST_WITH_SNDFILE
// 120 bpm at 44100 Hz and 4 pulses per beat: ticks every 2756.25 samples, rounded up, from 0.
TEST(MinihostRender, WritesFourChannelsWithTheLevelsAtKnownTicks) {
    const std::string wav = "render_test.wav";
    const Outcome outcome = runMinihost({"render", plugin(), "--wav", wav});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    ASSERT_EQ(info.frames, 8 * 4 * 22050); // 8 bars of 4 beats
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 4);
    ASSERT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    // WAVE_FORMAT_EXTENSIBLE, as more than two channels ask for, with a channel mask.
    const std::string bytes = contents(wav);
    const std::string header = bytes.substr(0, 44);
    // The same render writes the same bytes: no PEAK chunk, which holds the time of writing.
    // The size announced beforehand is the file's.
    EXPECT_EQ(bytes.find("PEAK"), std::string::npos);
    EXPECT_EQ(bytes.size(), wavBytes(static_cast<std::uint64_t>(info.frames), 4));
    std::remove(wav.c_str());
    EXPECT_EQ(header.substr(20, 2), std::string("\xfe\xff", 2));
    EXPECT_NE(header.substr(40, 4), std::string(4, '\0'));

    struct Level {
        std::size_t sample;
        float pulse, bar, tempo, transport;
    };
    const Level levels[] = {
        {0, 0.5f, 0.5f, 12.0f, 1.0f},     {2756, 0.5f, 0.5f, 12.0f, 1.0f},
        {2757, 0.0f, 0.0f, 12.0f, 1.0f},  {5512, 0.0f, 0.0f, 12.0f, 1.0f},
        {5513, 0.5f, 0.0f, 12.0f, 1.0f},  {88199, 0.0f, 0.0f, 12.0f, 1.0f},
        {88200, 0.5f, 0.5f, 12.0f, 1.0f}, {90956, 0.5f, 0.5f, 12.0f, 1.0f},
        {90957, 0.0f, 0.0f, 12.0f, 1.0f}, {705599, 0.0f, 0.0f, 12.0f, 1.0f},
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.sample);
        const float* frame = &frames[level.sample * 4];
        EXPECT_EQ(frame[0], level.pulse);
        EXPECT_EQ(frame[1], level.bar);
        EXPECT_EQ(frame[2], level.tempo);
        EXPECT_EQ(frame[3], level.transport);
    }
}
#endif

#if MINIHOST_WITH_PNG
// The PNG's height, from its header.
std::uint32_t pngHeight(const std::string& png) {
    std::uint32_t height = 0;
    for (std::size_t i = 20; i < 24 && i < png.size(); ++i) {
        height = height << 8 | static_cast<unsigned char>(png[i]);
    }
    return height;
}

// Changes close together get rows of their own under the time axis, so their words never
// overlap: three rows here, one for the change further on.
TEST(MinihostRender, ThePlotMarksTheScheduledChangesInRowsThatNeverOverlap) {
    const Outcome plain = runMinihost({"render", plugin(), "--bars", "2", "--plot", "plain.png"});
    const Outcome marked =
        runMinihost({"render", plugin(), "--bars", "2", "--plot", "marked.png", "--at",
                     "2:tempo=140", "--at", "2.1:divide=8", "--at", "2.2:stop", "--at", "5:start"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(pngHeight(contents("marked.png")), pngHeight(contents("plain.png")) + 3 * 15);
    std::remove("plain.png");
    std::remove("marked.png");
}
#endif

TEST(MinihostRender, EventsListEveryAnnouncementAndTimeRequestInSampleOrder) {
    const std::string csv = "render_test.csv";
    const Outcome outcome =
        runMinihost({"render", plugin(), "--bars", "1", "--events", csv, "--at", "2.5:stop"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string text = contents(csv);
    std::remove(csv.c_str());
    // Every call asks at its first sample; a row gives the sample of its buffer's index 0.
    EXPECT_EQ(text.rfind("sample,kind,pin,name,level,beat,tempo,running\n"
                         "0,time,,,,0,120,1\n"
                         "0,level,0,Pulse Out,0.5,,,\n"
                         "0,level,1,Bar Start,0.5,,,\n"
                         "0,level,2,Tempo Out,12,,,\n"
                         "0,level,3,Transport Run,1,,,\n"
                         "512,time,,,,0.023219954648526078,120,1\n",
                         0),
              0u)
        << text.substr(0, 400);
    // The stop splits the block from 54784 at 55125, a tick: the second call asks for index
    // 0 of the same buffer, with the transport stopped at beat 2.5, and its row comes before
    // the changes at 55125.
    EXPECT_NE(text.find("54784,time,,,,2.48453514739229,120,1\n54784,time,,,,2.5,120,0\n"
                        "55125,level,0,Pulse Out,0.5,,,\n55125,level,3,Transport Run,0,,,\n"),
              std::string::npos)
        << text;
    std::uint64_t previous = 0;
    for (std::size_t row = text.find('\n') + 1; row < text.size(); row = text.find('\n', row) + 1) {
        const std::uint64_t sample = std::stoull(text.substr(row, text.find(',', row) - row));
        ASSERT_GE(sample, previous) << text.substr(row, 60);
        previous = sample;
    }
}

TEST(MinihostRender, SummaryCountsPulsesBarsAndLock) {
    const Outcome outcome = runMinihost({"render", plugin(), "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // 8 bars of 4 beats of 4 pulses; ticks land on the grid or up to half a sample after it.
    EXPECT_NE(outcome.out.find("\"pulses\": 128,"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\"barMarks\": 8,"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\"tempoLevel\": {\"first\": 12, \"last\": 12"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\"largestDeviation\": 0.5"), std::string::npos) << outcome.out;
}

// Each stretch between changes: the host's grid against the rising edges counted, the
// longest gap between them and the shortest pulse.
TEST(MinihostRender, SummaryMeasuresEachStretchBetweenChanges) {
    const Outcome outcome = runMinihost(
        {"render", plugin(), "--bars", "4", "--at", "8:tempo=140", "--at", "12:stop", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const char* const stretches[] = {
        // 22050 samples a beat: pulses every 5512.5 samples, each high for a pulse's half.
        "{\"start\": 0, \"end\": 176400, \"running\": true, \"tempo\": 120, \"divide\": 4, "
        "\"expectedPulses\": 32, \"countedPulses\": 32, \"longestGap\": 5513, "
        "\"shortestPulse\": 2756}",
        "{\"start\": 176400, \"end\": 252000, \"running\": true, \"tempo\": 140, "
        "\"divide\": 4, \"expectedPulses\": 16, \"countedPulses\": 16, \"longestGap\": 4725, "
        "\"shortestPulse\": 2363}",
        "\"running\": false, \"tempo\": 140, \"divide\": 4, \"expectedPulses\": null",
    };
    for (const char* stretch : stretches) {
        EXPECT_NE(outcome.out.find(stretch), std::string::npos) << stretch << "\n" << outcome.out;
    }
    const Outcome text = runMinihost({"render", plugin(), "--bars", "1"});
    EXPECT_NE(text.out.find("0          88200      running    120      4       16        16       "
                            "5513         2756\n"),
              std::string::npos)
        << text.out;
}

// A level the module holds from the first sample is the summary's first level, announced or
// not.
TEST(MinihostRender, AStoppedStartShowsTheTransportLevelItHolds) {
    const Outcome outcome = runMinihost({"render", plugin(), "--stopped", "--bars", "1", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"transportLevel\": {\"first\": 0, \"last\": 0"), std::string::npos)
        << outcome.out;
    const Outcome text = runMinihost({"render", plugin(), "--stopped", "--bars", "1"});
    EXPECT_NE(text.out.find("transport   0\n"), std::string::npos) << text.out;
}

TEST(MinihostRender, AScriptFileGivesTheSameRunAsItsChangesOnTheCommandLine) {
    {
        std::ofstream script("render_test_script.txt", std::ios::binary);
        script << "# a short scene\n4:tempo=140\n6:divide=8  # twice as fast\n\n7:stop\n";
    }
    const Outcome fromScript = runMinihost(
        {"render", plugin(), "--bars", "2", "--script", "render_test_script.txt", "--json"});
    const Outcome fromOptions =
        runMinihost({"render", plugin(), "--bars", "2", "--at", "4:tempo=140", "--at", "6:divide=8",
                     "--at", "7:stop", "--json"});
    std::remove("render_test_script.txt");
    ASSERT_EQ(fromScript.status, 0) << fromScript.err;
    EXPECT_EQ(fromScript.out, fromOptions.out);
    EXPECT_NE(fromScript.out.find("\"transportLevel\": {\"first\": 1, \"last\": 0"),
              std::string::npos)
        << fromScript.out;
    const Outcome missing = runMinihost({"render", plugin(), "--script", "no_such_script.txt"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--script: cannot read no_such_script.txt"), std::string::npos);
    // Standard input is named as such, not as -.
    std::ofstream("piped_script.txt", std::ios::binary) << "4:tempo=140\nbad\n";
    const Outcome piped = runProgram({"render", plugin(), "--script", "-", "<piped_script.txt"});
    std::remove("piped_script.txt");
    EXPECT_EQ(piped.status, exitUsageError);
    EXPECT_EQ(piped.err.rfind("minihost render: standard input:2: bad: ", 0), 0u) << piped.err;
}

// A script is read with a bound: a device, a FIFO with no writer or a file too large is
// refused before any of it is read, rather than read without end.
TEST(MinihostRender, AScriptIsABoundedRegularFile) {
    std::string large(maxScriptBytes + 1, '\n');
    std::ofstream("large_script.txt", std::ios::binary) << large;
    struct Case {
        std::string script;
        std::string saying;
    };
    std::vector<Case> cases = {
        {"large_script.txt", "--script: large_script.txt is longer than 1.0 MB"},
    };
#if !defined(_WIN32)
    std::remove("script.fifo");
    ASSERT_EQ(mkfifo("script.fifo", 0600), 0);
    const std::string notRegular = " is not a regular file (a script is a file, or - for "
                                   "standard input)";
    cases.push_back({"/dev/zero", "--script: /dev/zero" + notRegular});
    cases.push_back({"script.fifo", "--script: script.fifo" + notRegular});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome outcome = runMinihost({"render", plugin(), "--script", c.script});
        EXPECT_EQ(outcome.status, exitUsageError);
        EXPECT_EQ(outcome.err, "minihost render: " + c.saying + "\n");
    }
    std::remove("large_script.txt");
    std::remove("script.fifo");
}

// A change that never applies or changes nothing is told before the render, which still runs.
TEST(MinihostRender, AChangeThatNeverAppliesOrChangesNothingIsWarnedAbout) {
    const std::pair<std::string, std::string> cases[] = {
        {"1000:stop", "--at 1000:stop never applies: the render ends before beat 1000"},
        {"-1:stop", "--at -1:stop: beat -1 had passed when it came due; it applies at sample 0"},
        {"8:start", "--at 8:start changes nothing: the transport is already running"},
        {"2:tempo=120", "--at 2:tempo=120 changes nothing: the tempo is already 120"},
        {"2:divide=4", "--at 2:divide=4 changes nothing: the divide is already 4"},
        {"4:jump=4", "--at 4:jump=4 changes nothing: the position is already beat 4"},
    };
    for (const auto& [change, warning] : cases) {
        const Outcome outcome = runMinihost({"render", plugin(), "--at", change});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "minihost render: warning: " + warning + "\n") << outcome.err;
    }
    const Outcome clean = runMinihost({"render", plugin(), "--at", "4:stop", "--at", "8:start"});
    EXPECT_EQ(clean.err, "");
    // --quiet: errors only, the outputs still written.
    const Outcome quiet =
        runMinihost({"render", plugin(), "-q", "--at", "8:start", "--events", "quiet.csv"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_NE(contents("quiet.csv").find("2757,level,0,Pulse Out,0,,,\n"), std::string::npos);
    std::remove("quiet.csv");
}

TEST(MinihostRender, AFailedRunLeavesEarlierFilesAsTheyWere) {
    const std::string csv = "render_keep.csv";
    {
        std::ofstream good(csv, std::ios::binary);
        good << "a good file\n";
    }
    const Outcome outcome =
        runMinihost({"render", plugin(), "--events", csv, "--wav", "no_such_folder/clock.wav"});
    EXPECT_NE(outcome.status, 0);
    EXPECT_EQ(contents(csv), "a good file\n");
    EXPECT_TRUE(partialFilesOf(csv).empty());
    std::remove(csv.c_str());
}

} // namespace
} // namespace tactorium::minihost::testing
