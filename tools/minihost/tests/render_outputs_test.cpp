// Where a render's outputs go: regular files replaced only when complete, anything else
// written through, `-` to standard output, and nothing left behind by a failure or a signal.
#include "tools/minihost/tests/minihost_run.h"

#include "tools/minihost/exit_status.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace minihost::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as written, so comparisons hold byte for byte. A file that cannot be
// opened gives an empty string, which then fails the caller's check. On a FIFO the call blocks
// until a writer has opened and closed it.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is in the file before
// minihost is given the path. Earlier contents are replaced.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Tests look for it with rfind(eventsHeader, 0), which can match at position 0 alone and so means
// "starts with".
const char eventsHeader[] = "sample,kind,pin,name,level,beat,tempo,running\n";

TEST(MinihostRenderOutputs, DashIsStandardOutputAndTheSummaryMovesToStandardError) {
    const Outcome outcome = runMinihost({"render", plugin(), "--bars", "1", "--events", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(eventsHeader, 0), 0u) << outcome.out.substr(0, 200);
    EXPECT_EQ(outcome.out.find("pulses"), std::string::npos);
    EXPECT_NE(outcome.err.find("pulses      16"), std::string::npos) << outcome.err;
    // A dash taken for a path would have left a file of that name in the working directory.
    EXPECT_FALSE(fs::exists("-"));
}

#if defined(__linux__)
// /dev/stdout is the program's own standard output: written there, not through a second
// opening of the file behind it, and the summary moves aside as for `-`.
TEST(MinihostRenderOutputs, DevStdoutIsStandardOutput) {
    const Outcome outcome =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "/dev/stdout"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(eventsHeader, 0), 0u) << outcome.out.substr(0, 200);
    EXPECT_NE(outcome.err.find("pulses      16"), std::string::npos) << outcome.err;
    // Finishing the output by renaming a temporary file onto the path would have replaced the
    // link.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}
#endif

TEST(MinihostRenderOutputs, AnOutputThatCannotBeWrittenIsRefusedWithTheReasonBeforeTheRender) {
    struct Case {
        // The option comes first and its path second; the loop relies on this order for the trace
        // and for the name of the partial file.
        std::vector<std::string> options;
        std::string saying;
    };
    std::vector<Case> cases = {
        {{"--events", "no_such_folder/run.csv"},
         "cannot write no_such_folder/run.csv: No such file or directory"},
    };
#if MINIHOST_WITH_PNG
    cases.push_back({{"--plot", "no_such_folder/run.png"},
                     "cannot write no_such_folder/run.png: No such file or directory"});
#endif
#if MINIHOST_WITH_WAV
    // 100000 bars of four float channels: 141 GB, beyond what a WAV file can hold.
    cases.push_back({{"--wav", "huge.wav", "--bars", "100000"}, "huge.wav would be 141.1 GB"});
#endif
#if defined(__linux__)
    // The device opens without error and refuses the first bytes written, so this case reaches a
    // failure that opening alone does not show.
    cases.push_back({{"--events", "/dev/full"}, "cannot write /dev/full: No space left on device"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> arguments{"render", plugin()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_NE(outcome.err.find(c.saying), std::string::npos) << outcome.err;
        // An empty standard output means that no summary was printed.
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(c.options[1] + ".partial"));
        EXPECT_FALSE(fs::exists("huge.wav"));
    }
#if defined(__linux__)
    // The device has to outlive the failed run: cleaning up must not remove a path that is no
    // regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
#endif
}

TEST(MinihostRenderOutputs, OneFileForTwoOutputsIsRefusedBeforeTheRender) {
    writeText("keep.out", "kept\n");
    // The second pair differs in spelling but not in file, so comparing the two strings would miss
    // it. The third has both outputs claim standard output.
    const std::vector<std::string> pairs[] = {
        {"--wav", "keep.out", "--events", "keep.out"},
        {"--wav", "keep.out", "--events", "./keep.out"},
        {"--events", "-", "--plot", "-"},
    };
    for (const std::vector<std::string>& pair : pairs) {
        std::vector<std::string> arguments{"render", plugin(), "--bars", "1"};
        arguments.insert(arguments.end(), pair.begin(), pair.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitUsageError);
        EXPECT_NE(outcome.err.find(" name the same file"), std::string::npos) << outcome.err;
        // The old text is still there, so the refusal came before either output was opened for
        // writing.
        EXPECT_EQ(contents("keep.out"), "kept\n");
    }
    std::remove("keep.out");
}

#if !defined(_WIN32)
TEST(MinihostRenderOutputs, ALinkKeepsItsPlaceAndItsTargetTakesTheFile) {
    writeText("link_target.csv", "old\n");
    // Removing a link leaves its target alone, and removing a missing name is no error. A link
    // left from a broken-off run would make create_symlink throw.
    fs::remove("link.csv");
    fs::create_symlink("link_target.csv", "link.csv");
    const Outcome outcome =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "link.csv"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_symlink("link.csv"));
    EXPECT_EQ(contents("link_target.csv").rfind(eventsHeader, 0), 0u);
    // The temporary file could lie beside the link or beside its target, so both names are
    // checked.
    EXPECT_FALSE(fs::exists("link.csv.partial"));
    EXPECT_FALSE(fs::exists("link_target.csv.partial"));
    fs::remove("link.csv");
    fs::remove("link_target.csv");
}

TEST(MinihostRenderOutputs, AFifoIsWrittenThroughToItsReader) {
    fs::remove("render.fifo");
    ASSERT_EQ(mkfifo("render.fifo", 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, and minihost runs on this thread, so the
    // reader needs a thread of its own, started first.
    std::thread reader([&received] { received = contents("render.fifo"); });
    const Outcome outcome =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "render.fifo"});
    // The reader ends when minihost closes its end. Joining here also makes it valid to look at
    // received.
    reader.join();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(received.rfind(eventsHeader, 0), 0u) << received.substr(0, 100);
    // A row from the body shows that more than the header came through: at sample 2757 pin 0 goes
    // to level 0, with beat, tempo and running left blank.
    EXPECT_NE(received.find("2757,level,0,Pulse Out,0,,,\n"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo("render.fifo"));
    fs::remove("render.fifo");
}

// A render stopped by a signal removes its temporary files and ends by that signal.
TEST(MinihostRenderOutputs, ASignalRemovesThePartialFiles) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // A leftover file would end the wait below before the child had begun its render.
        fs::remove("stopped.csv.partial");
        // The signal ends the process that renders, so the render needs a child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // So many bars keep the render busy until the signal arrives.
            runMinihost({"render", plugin(), "--bars", "100000", "--events", "stopped.csv"});
            // A render that returns ends the child with a plain exit, which fails the signal check
            // below; _exit also keeps the child from running the test program's own exit handlers.
            _exit(0);
        }
        // The partial file shows that the render has begun. The wait gives up after 1000 steps of
        // 10 ms, about 10 seconds.
        for (int wait = 0; wait < 1000 && !fs::exists("stopped.csv.partial"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Noted before the signal, which should remove the file, and checked only after waitpid,
        // so that the child is stopped and reaped even if it never started writing.
        const bool started = fs::exists("stopped.csv.partial");
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(started);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists("stopped.csv.partial"));
        EXPECT_FALSE(fs::exists("stopped.csv"));
    }
}
#endif

} // namespace
} // namespace minihost::testing
