// Where a render's outputs go: regular files replaced only when complete, anything else
// written through, `-` to standard output, and nothing left behind by a failure or a signal.
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tactorium::minihost::testing {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const char eventsHeader[] = "sample,kind,pin,name,level,beat,tempo,running\n";

TEST(MinihostRenderOutputs, DashIsStandardOutputAndTheSummaryMovesToStandardError) {
    const Outcome outcome = runMinihost({"render", plugin(), "--bars", "1", "--events", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(eventsHeader, 0), 0u) << outcome.out.substr(0, 200);
    EXPECT_EQ(outcome.out.find("pulses"), std::string::npos);
    EXPECT_NE(outcome.err.find("pulses      16"), std::string::npos) << outcome.err;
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
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}
#endif

TEST(MinihostRenderOutputs, AnOutputThatCannotBeWrittenIsRefusedWithTheReasonBeforeTheRender) {
    struct Case {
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
    // A day at 768 kHz of four float channels: 1.1 TB, beyond what a WAV file can hold.
    cases.push_back({{"--wav", "huge.wav", "--seconds", "86400", "--rate", "768000"},
                     "huge.wav would be 1.1 TB"});
#if defined(__linux__)
    cases.push_back({{"--events", "/dev/full"}, "cannot write /dev/full: No space left on device"});
    cases.push_back({{"--wav", "/dev/full"}, "cannot write /dev/full: No space left on device"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> arguments{"render", plugin()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_NE(outcome.err.find(c.saying), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(partialFilesOf(fs::path(c.options[1]).filename().string()).empty());
        EXPECT_FALSE(fs::exists("huge.wav"));
    }
#if defined(__linux__)
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
#endif
}

// A read-only output is refused, in every build, and replaced with --force, still read-only.
TEST(MinihostRenderOutputs, AReadOnlyFileIsReplacedOnlyWhenForced) {
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable = fs::perms::owner_write;
    writeText("read_only.csv", "old\n");
    fs::permissions("read_only.csv", readOnly);
    const Outcome refused =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "read_only.csv"});
    EXPECT_EQ(refused.status, exitFailedRun);
    EXPECT_EQ(refused.err, "minihost render: cannot write read_only.csv: the file is read-only "
                           "(--force replaces it)\n");
    EXPECT_EQ(contents("read_only.csv"), "old\n");
    const Outcome forced =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "read_only.csv", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(contents("read_only.csv").rfind(eventsHeader, 0), 0u);
    EXPECT_EQ(fs::status("read_only.csv").permissions() & writable, fs::perms::none);
    EXPECT_TRUE(partialFilesOf("read_only.csv").empty());
    fs::permissions("read_only.csv", writable, fs::perm_options::add);
    fs::remove("read_only.csv");
}

TEST(MinihostRenderOutputs, OneFileForTwoOutputsIsRefusedBeforeTheRender) {
    writeText("keep.out", "kept\n");
    const std::vector<std::string> pairs[] = {
        {"--wav", "keep.out", "--events", "keep.out"},
        {"--wav", "keep.out", "--events", "./keep.out"},
    };
    for (const std::vector<std::string>& pair : pairs) {
        std::vector<std::string> arguments{"render", plugin(), "--bars", "1"};
        arguments.insert(arguments.end(), pair.begin(), pair.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitUsageError);
        EXPECT_NE(outcome.err.find(" name the same file"), std::string::npos) << outcome.err;
        EXPECT_EQ(contents("keep.out"), "kept\n");
    }
    std::remove("keep.out");
}

// An output that is a file the run reads, the plug-in or the script, under its name or through a
// link, is refused before anything runs.
TEST(MinihostRenderOutputs, AnOutputThatIsAnInputIsRefused) {
    fs::copy_file(MINIHOST_PLUGIN, "input_copy.plugin", fs::copy_options::overwrite_existing);
    const std::string copy = besideTests("input_copy.plugin");
    const std::string bytes = contents("input_copy.plugin");
    writeText("input_script.txt", "1:tempo=90\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string saying;
    };
    std::vector<Case> cases = {
        {{"render", copy, "--bars", "1", "--events", copy},
         "minihost render: --events names the plug-in file, " + copy + "\n"},
        {{"render", copy, "--bars", "1", "--plot", "input_copy.plugin"},
         "minihost render: --plot names the plug-in file, input_copy.plugin\n"},
        {{"render", copy, "--bars", "1", "--script", "input_script.txt", "--events",
          "input_script.txt"},
         "minihost render: --events and --script name the same file, input_script.txt\n"},
        {{"validate", copy, "--report", copy},
         "minihost validate: --report names the plug-in file, " + copy + "\n"},
    };
#if !defined(_WIN32)
    fs::remove("input_link.so");
    fs::create_symlink("input_copy.plugin", "input_link.so");
    cases.push_back({{"render", copy, "--bars", "1", "--wav", "input_link.so"},
                     "minihost render: --wav names the plug-in file, input_link.so\n"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Outcome outcome = runMinihost(c.arguments);
        EXPECT_EQ(outcome.status, exitUsageError);
        EXPECT_EQ(outcome.err, c.saying);
        EXPECT_EQ(contents("input_copy.plugin"), bytes);
        EXPECT_EQ(contents("input_script.txt"), "1:tempo=90\n");
    }
    fs::remove("input_link.so");
    fs::remove("input_copy.plugin");
    fs::remove("input_script.txt");
}

#if !defined(_WIN32)
// Standard output lost at the end of a run, after the files are complete: the run failed, and
// no file of it replaces the one there.
TEST(MinihostRenderOutputs, ARunWhoseStandardOutputIsLostReplacesNoFile) {
    const std::vector<std::string> runs[] = {
        {"render", plugin(), "--bars", "1", "--events", "lost.out"},
        {"validate", plugin(), "--only", "load.record", "--report", "lost.out"},
    };
    for (const std::vector<std::string>& run : runs) {
        SCOPED_TRACE(run[0]);
        writeText("lost.out", "old\n");
        std::vector<std::string> arguments = run;
        arguments.push_back(">/dev/full");
        const Outcome outcome = runProgram(arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.err, "minihost " + run[0] +
                                   ": cannot write standard output: No space left on device\n");
        EXPECT_EQ(contents("lost.out"), "old\n");
        EXPECT_TRUE(partialFilesOf("lost.out").empty());
    }
    fs::remove("lost.out");
}

// A file too large for the caller's limit (ulimit -f) is a write that failed, said as one, and
// no crash of the plug-in.
TEST(MinihostRenderOutputs, AFileSizeLimitIsAFailedWrite) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        freopen("limited.err", "w", stderr);
        execl("./minihost", "minihost", "render", plugin().c_str(), "--bars", "64", "--events",
              "limited.csv", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitFailedRun) << status;
    EXPECT_EQ(contents("limited.err"),
              "minihost render: cannot write limited.csv: File too large\n");
    EXPECT_FALSE(fs::exists("limited.csv"));
    EXPECT_TRUE(partialFilesOf("limited.csv").empty());
    fs::remove("limited.err");
}

// An output in a folder whose path is longer than the system takes whole: a plug-in that
// crashes leaves no temporary file there either.
TEST(MinihostRenderOutputs, AFailedRunInADeepFolderLeavesNoPartialFile) {
    const fs::path start = fs::current_path();
    const std::string minihost = (start / "minihost").string();
    const std::string toy = (start / MINIHOST_TOY_CRASHES_IN_PROCESS).string();
    const std::string step(200, 'd');
    fs::remove_all(step);
    for (int depth = 0; depth < 24; ++depth) {
        fs::create_directory(step);
        fs::current_path(step);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen("/dev/null", "w", stderr);
        execl(minihost.c_str(), "minihost", "render", toy.c_str(), "--events", "deep.csv",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitFailedRun) << status;
    EXPECT_TRUE(partialFilesOf("deep.csv").empty());
    EXPECT_FALSE(fs::exists("deep.csv"));
    for (int depth = 0; depth < 24; ++depth) {
        fs::current_path("..");
    }
    EXPECT_EQ(fs::current_path(), start);
    fs::remove_all(step);
}
#endif

#if defined(__linux__)
// A regular file reached through /dev or /proc is a regular file: replaced whole, as any other,
// read-only refused; a WAV is never written where it cannot seek.
TEST(MinihostRenderOutputs, ARegularFileUnderDevOrProcIsReplacedWhole) {
    const Outcome alone = runMinihost({"render", plugin(), "--bars", "1", "--events", "-"});
    const std::string shared = "/dev/shm/minihost_" + std::to_string(getpid()) + ".csv";
    const std::string throughProc = "/proc/self/cwd/through_proc.csv";
    for (const std::string& name : {shared, throughProc}) {
        SCOPED_TRACE(name);
        for (int run = 0; run < 3; ++run) {
            const Outcome outcome =
                runMinihost({"render", plugin(), "--bars", "1", "--events", name});
            EXPECT_EQ(outcome.status, 0) << outcome.err;
        }
        EXPECT_EQ(contents(name), alone.out);
        fs::permissions(name, fs::perms::owner_read);
        const Outcome refused = runMinihost({"render", plugin(), "--bars", "1", "--events", name});
        EXPECT_EQ(refused.status, exitFailedRun);
        EXPECT_EQ(refused.err, "minihost render: cannot write " + name +
                                   ": the file is read-only (--force replaces it)\n");
        EXPECT_EQ(contents(name), alone.out);
        fs::remove(name);
    }
    const Outcome redirected =
        runProgram({"render", plugin(), "--bars", "1", "--wav", "/dev/stdout", ">stdout.wav"});
    EXPECT_EQ(redirected.status, exitUsageError);
    EXPECT_EQ(redirected.err,
              "minihost render: --wav cannot be standard output: a WAV's header is written last\n");
    fs::remove("stdout.wav");
    fs::remove("wav.fifo");
    ASSERT_EQ(mkfifo("wav.fifo", 0600), 0);
    std::thread reader([] { contents("wav.fifo"); });
    const Outcome piped = runMinihost({"render", plugin(), "--bars", "1", "--wav", "wav.fifo"});
    reader.join();
    EXPECT_EQ(piped.status, exitFailedRun);
    EXPECT_EQ(piped.err, "minihost render: cannot write wav.fifo: a WAV file needs an output "
                         "minihost can seek in (a file, not a pipe or a terminal), since its "
                         "header is written last\n");
    fs::remove("wav.fifo");
}
#endif

#if !defined(_WIN32)
// A bar's events rendered into `link`, made afresh to point at `target`: the link stays a link
// and its target takes the events.
void expectRenderThroughLink(const std::string& link, const std::string& target) {
    fs::remove(link);
    fs::create_symlink(target, link);
    const Outcome outcome = runMinihost({"render", plugin(), "--bars", "1", "--events", link});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target).rfind(eventsHeader, 0), 0u);
}

TEST(MinihostRenderOutputs, ALinkKeepsItsPlaceAndItsTargetTakesTheFile) {
    writeText("link_target.csv", "old\n");
    expectRenderThroughLink("link.csv", "link_target.csv");
    EXPECT_TRUE(partialFilesOf("link.csv").empty());
    EXPECT_TRUE(partialFilesOf("link_target.csv").empty());
    fs::remove("link.csv");
    fs::remove("link_target.csv");
}

TEST(MinihostRenderOutputs, AFifoIsWrittenThroughToItsReader) {
    fs::remove("render.fifo");
    ASSERT_EQ(mkfifo("render.fifo", 0600), 0);
    std::string received;
    std::thread reader([&received] { received = contents("render.fifo"); });
    const Outcome outcome =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "render.fifo"});
    reader.join();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(received.rfind(eventsHeader, 0), 0u) << received.substr(0, 100);
    EXPECT_NE(received.find("2757,level,0,Pulse Out,0,,,\n"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo("render.fifo"));
    fs::remove("render.fifo");
}

// Waits up to ten seconds for a run in another process to make its temporary file of `name`;
// true when it did.
bool awaitPartialFile(const std::string& name) {
    for (int wait = 0; wait < 1000 && partialFilesOf(name).empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !partialFilesOf(name).empty();
}

// A render stopped by a signal removes its temporary files and ends by that signal.
TEST(MinihostRenderOutputs, ASignalRemovesThePartialFiles) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        SCOPED_TRACE(signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            runMinihost({"render", plugin(), "--seconds", "86400", "--events", "stopped.csv"});
            _exit(0);
        }
        const bool started = awaitPartialFile("stopped.csv");
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(started);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(partialFilesOf("stopped.csv").empty());
        EXPECT_FALSE(fs::exists("stopped.csv"));
    }
}

// Two runs at once to one output each write a temporary file of their own: the one that ends
// gives a whole file of its own run, untouched by the other, and stopping the other removes
// only its own temporary file.
TEST(MinihostRenderOutputs, TwoRunsAtOnceToOneFileKeepApart) {
    const Outcome alone = runMinihost({"render", plugin(), "--bars", "2", "--events", "-"});
    const pid_t longRun = fork();
    ASSERT_GE(longRun, 0);
    if (longRun == 0) {
        runMinihost(
            {"render", plugin(), "--seconds", "86400", "--tempo", "90", "--events", "shared.csv"});
        _exit(0);
    }
    awaitPartialFile("shared.csv");
    const std::vector<std::string> longPartial = partialFilesOf("shared.csv");
    const Outcome shortRun =
        runMinihost({"render", plugin(), "--bars", "2", "--events", "shared.csv"});
    EXPECT_EQ(shortRun.status, 0) << shortRun.err;
    EXPECT_EQ(partialFilesOf("shared.csv"), longPartial);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(longRun, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(longRun, &status, 0), longRun);
    EXPECT_EQ(longPartial.size(), 1u);
    EXPECT_EQ(contents("shared.csv"), alone.out);
    EXPECT_TRUE(partialFilesOf("shared.csv").empty());
    fs::remove("shared.csv");
}

// A link planted where a temporary file would go is never followed; an output name as long as
// the folder takes still gets a temporary file that fits.
TEST(MinihostRenderOutputs, TemporaryFilesAreMadeNewAndFitAnyName) {
    writeText("victim.txt", "victim\n");
    fs::remove("planted.csv");
    fs::remove("planted.csv.partial");
    fs::create_symlink("victim.txt", "planted.csv.partial");
    const Outcome planted =
        runMinihost({"render", plugin(), "--bars", "1", "--events", "planted.csv"});
    EXPECT_EQ(planted.status, 0) << planted.err;
    EXPECT_EQ(contents("victim.txt"), "victim\n");
    EXPECT_TRUE(fs::is_symlink("planted.csv.partial"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("planted.csv")));
    EXPECT_EQ(contents("planted.csv").rfind(eventsHeader, 0), 0u);
    fs::remove("planted.csv.partial");
    fs::remove("planted.csv");
    fs::remove("victim.txt");

    const std::string longName = std::string(251, 'n') + ".csv";
    const Outcome longOne = runMinihost({"render", plugin(), "--bars", "1", "--events", longName});
    EXPECT_EQ(longOne.status, 0) << longOne.err;
    EXPECT_EQ(contents(longName).rfind(eventsHeader, 0), 0u);
    EXPECT_TRUE(partialFilesOf(longName.substr(0, 200)).empty());
    fs::remove(longName);
}

// A link whose target is not made yet is written through: the target is made, the link stays,
// and the link and its target are one output.
TEST(MinihostRenderOutputs, ADanglingLinkMakesItsTarget) {
    fs::remove("made.csv");
    expectRenderThroughLink("dangling.csv", "made.csv");
    fs::remove("made.csv");
#if MINIHOST_WITH_PNG
    const Outcome both = runMinihost(
        {"render", plugin(), "--bars", "1", "--events", "dangling.csv", "--plot", "made.csv"});
    EXPECT_EQ(both.status, exitUsageError);
    EXPECT_EQ(both.err, "minihost render: --events and --plot name the same file, made.csv\n");
    EXPECT_FALSE(fs::exists("made.csv"));
#endif
    fs::remove("dangling.csv");
}

// The replaced file keeps its mode, and its owner where the caller may give it (root may); a
// read-only file is refused as cp refuses it, and replaced, still read-only, with --force.
TEST(MinihostRenderOutputs, AReplacedFileKeepsItsModeAndOwner) {
    struct Case {
        fs::perms mode;
        bool forced;
        int status;
    };
    const Case cases[] = {
        {fs::perms(0600), false, 0},
        {fs::perms(0640), false, 0},
        {fs::perms(0444), false, exitFailedRun},
        {fs::perms(0444), true, 0},
    };
    constexpr uid_t otherUser = 4321;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        writeText("kept_mode.csv", "old\n");
        fs::permissions("kept_mode.csv", c.mode);
        const bool chowned = geteuid() == 0 && chown("kept_mode.csv", otherUser, otherUser) == 0;
        std::vector<std::string> arguments{"render", plugin(),   "--bars",
                                           "1",      "--events", "kept_mode.csv"};
        if (c.forced) {
            arguments.push_back("--force");
        }
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        struct stat after {};
        ASSERT_EQ(stat("kept_mode.csv", &after), 0);
        EXPECT_EQ(after.st_mode & 07777, static_cast<unsigned>(c.mode));
        if (chowned) {
            EXPECT_EQ(after.st_uid, otherUser);
            EXPECT_EQ(after.st_gid, otherUser);
        }
        if (c.status == 0) {
            EXPECT_EQ(contents("kept_mode.csv").rfind(eventsHeader, 0), 0u);
        } else {
            EXPECT_EQ(contents("kept_mode.csv"), "old\n");
            EXPECT_EQ(outcome.err, "minihost render: cannot write kept_mode.csv: the file is "
                                   "read-only (--force replaces it)\n");
        }
        EXPECT_TRUE(partialFilesOf("kept_mode.csv").empty());
        fs::remove("kept_mode.csv");
    }
}

// Standard output is one output however it is named.
TEST(MinihostRenderOutputs, StandardOutputNamedTwoWaysIsRefused) {
    const std::vector<std::string> pairs[] = {
        {"--events", "-", "--plot", "-"},
        {"--events", "/dev/stdout", "--plot", "-"},
        {"--events", "-", "--plot", "/proc/self/fd/1"},
    };
    for (const std::vector<std::string>& pair : pairs) {
        SCOPED_TRACE(pair[1] + " " + pair[3]);
        std::vector<std::string> arguments{"render", plugin(), "--bars", "1"};
        arguments.insert(arguments.end(), pair.begin(), pair.end());
        const Outcome outcome = runMinihost(arguments);
        EXPECT_EQ(outcome.status, exitUsageError);
        EXPECT_EQ(outcome.err, "minihost render: --events and --plot both name standard output\n");
        EXPECT_EQ(outcome.out, "");
    }
    // The file the shell sent standard output to is standard output too.
    const Outcome redirected = runProgram({"render", plugin(), "--bars", "1", "--events", "-",
                                           "--plot", "redirected.out", ">redirected.out"});
    EXPECT_EQ(redirected.status, exitUsageError);
    EXPECT_EQ(redirected.err, "minihost render: --events and --plot both name standard output\n");
    EXPECT_EQ(contents("redirected.out"), "");
    fs::remove("redirected.out");
}

// Standard output lost, to a full disk or never opened, is a failed run with its reason,
// whatever the command.
TEST(MinihostRenderOutputs, LostStandardOutputFailsTheRun) {
    const std::vector<std::string> commands[] = {
        {"describe", plugin()},
        {"render", plugin(), "--bars", "1"},
        {"render", plugin(), "--bars", "1", "--json"},
        {"render", plugin(), "--bars", "1", "--events", "-"},
        {"validate", "--list"},
        {"validate", plugin(), "--only", "load.record"},
    };
    const std::pair<std::string, std::string> losses[] = {
        {">/dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const auto& [redirection, reason] : losses) {
            SCOPED_TRACE(command[0] + " " + command.back() + " " + redirection);
            std::vector<std::string> arguments = command;
            arguments.push_back(redirection);
            const Outcome outcome = runProgram(arguments);
            EXPECT_EQ(outcome.status, exitFailedRun);
            const std::string saying = "cannot write standard output: " + reason + "\n";
            EXPECT_EQ(outcome.err.substr(outcome.err.find(':') + 2), saying) << outcome.err;
        }
    }
}

// A reader of standard output that goes away fails the run, which removes its other partial
// files and stops, rather than ending by SIGPIPE with them left.
TEST(MinihostRenderOutputs, ABrokenPipeFailsTheRunAndRemovesThePartialFiles) {
    // The plug-in may give SIGPIPE back its default, which ends the process that writes: a
    // broken pipe all the same.
    fs::remove("piped.png");
    for (const std::string& plugged : {plugin(), besideTests(MINIHOST_TOY_IGNORES_SIGNALS)}) {
        SCOPED_TRACE(plugged);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            freopen("piped.err", "w", stderr);
            // A second output, where the build has one that is not standard output.
#if MINIHOST_WITH_PNG
            execl("./minihost", "minihost", "render", plugged.c_str(), "--seconds", "86400",
                  "--events", "-", "--plot", "piped.png", static_cast<char*>(nullptr));
#else
            execl("./minihost", "minihost", "render", plugged.c_str(), "--seconds", "86400",
                  "--events", "-", static_cast<char*>(nullptr));
#endif
            _exit(127);
        }
        close(pipeEnds[1]);
        char first[100];
        const ssize_t got = read(pipeEnds[0], first, sizeof first);
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_GT(got, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitFailedRun) << status;
        EXPECT_EQ(contents("piped.err"),
                  "minihost render: cannot write standard output: Broken pipe\n");
        EXPECT_TRUE(partialFilesOf("piped.png").empty());
        EXPECT_FALSE(fs::exists("piped.png"));
    }
    fs::remove("piped.err");
}
#endif

} // namespace
} // namespace tactorium::minihost::testing
