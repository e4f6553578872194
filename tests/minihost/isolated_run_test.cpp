// describe, validate and render run the plug-in in a child process: a file that crashes the
// loader, or a module that crashes, ends the process or hangs in main or in process, ends the
// child, and the program itself ends with status 1 and one line naming what the plug-in did
// (validate: the check that was running fails), with no partial file left.
#include "tests/minihost/minihost_run.h"

#include "tools/minihost/process/exit_status.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tactorium::minihost::testing {
namespace {

#if defined(_WIN32)
const std::string accessFault = "Access violation (0xC0000005)";
#else
const std::string accessFault = "Segmentation fault (SIGSEGV)";
#endif

// The plug-in file cut after its headers: the loader maps sections that are not there.
constexpr std::size_t truncatedLength = 3000;

std::string truncatedPlugin() {
    const std::string name = std::string("truncated_") + MINIHOST_PLUGIN;
    std::ifstream whole(MINIHOST_PLUGIN, std::ios::binary);
    std::string bytes(truncatedLength, '\0');
    whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(name, std::ios::binary).write(bytes.data(), whole.gcount());
    return besideTests(name);
}

// A sanitizer in the program would catch the fault itself and end the child with its own
// report; the signal is what minihost is to see.
void letFaultsReachTheSystem() {
#if !defined(_WIN32)
    for (const char* variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        const std::string given = options != nullptr ? std::string(options) + ":" : "";
        setenv(variable, (given + "handle_segv=0:handle_sigbus=0").c_str(), 1);
    }
#endif
}

// A run of minihost on a failing plug-in: what it prints, each of its lines whole.
struct FailedRun {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
};

void expectFailedRuns(std::span<const FailedRun> runs) {
    for (const FailedRun& run : runs) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
        const Outcome outcome = runProgram(run.arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.out, run.out);
        EXPECT_EQ(outcome.err, run.err);
    }
}

// The first and the last line of a validate run of process.block-sizes alone that failed.
std::string blockSizesHeader(const std::string& plugin) {
    return "minihost validate " + plugin +
           " --seed 1 --repeat 1 --level standard --only process.block-sizes\n";
}

std::string blockSizesReplay(const std::string& plugin) {
    return "replay: minihost validate " + plugin + " --seed 1 --only process.block-sizes\n";
}

// The closing tally of a run that ended at its one failure.
const std::string oneFailed = "0 passed, 1 failed\n";

TEST(MinihostIsolation, ACrashingPluginEndsTheChildAndMinihostSaysWhy) {
    letFaultsReachTheSystem();
    const std::string truncated = truncatedPlugin();
#if defined(_WIN32)
    // The system's loader refuses the cut file before anything of it runs. A bare name is
    // loaded from the current directory.
    const std::string truncatedReason = "cannot load .\\" + truncated + " (Windows error 193)";
#else
    const std::string truncatedReason = truncated + " crashed while loading: Bus error (SIGBUS)";
#endif
    const std::string inMain = besideTests(MINIHOST_TOY_CRASHES_IN_MAIN);
    const std::string inMainReason = inMain + " crashed while loading: " + accessFault;
    const std::string inProcess = besideTests(MINIHOST_TOY_CRASHES_IN_PROCESS);
    const FailedRun runs[] = {
        {{"describe", truncated}, "", "minihost describe: " + truncatedReason + "\n"},
        {{"validate", truncated},
         "FAIL  load.export  " + truncatedReason + "\n" + oneFailed,
         "minihost validate: " + truncatedReason + "\n"},
        {{"describe", inMain}, "", "minihost describe: " + inMainReason + "\n"},
        {{"validate", inMain},
         "FAIL  load.export  " + inMainReason + "\n" + oneFailed,
         "minihost validate: " + inMainReason + "\n"},
        {{"validate", inProcess, "--only", "process.block-sizes"},
         blockSizesHeader(inProcess) + "FAIL  process.block-sizes  the plug-in crashed: " +
             accessFault + "\n" + blockSizesReplay(inProcess) + oneFailed,
         "minihost validate: " + inProcess + " crashed in process.block-sizes: " + accessFault +
             "\n"},
    };
    expectFailedRuns(runs);
    std::remove(truncated.c_str());
}

// A plug-in that ends its process by itself, by any status, or stops answering, is a failure
// of the plug-in, as a crash is.
TEST(MinihostIsolation, APluginThatEndsItsProcessOrHangsFails) {
    const std::string exitsInMain = besideTests(MINIHOST_TOY_EXITS_IN_MAIN);
    const std::string exitsInProcess = besideTests(MINIHOST_TOY_EXITS_IN_PROCESS);
    const std::string hangsInMain = besideTests(MINIHOST_TOY_HANGS_IN_MAIN);
    const std::string hangsInProcess = besideTests(MINIHOST_TOY_HANGS_IN_PROCESS);
    const FailedRun runs[] = {
        {{"describe", exitsInMain},
         "",
         "minihost describe: " + exitsInMain + " ended the process with status 0 while loading\n"},
        {{"validate", exitsInMain},
         "FAIL  load.export  " + exitsInMain + " ended the process with status 0 while loading\n" +
             oneFailed,
         "minihost validate: " + exitsInMain + " ended the process with status 0 while loading\n"},
        {{"validate", exitsInProcess, "--only", "process.block-sizes"},
         blockSizesHeader(exitsInProcess) +
             "FAIL  process.block-sizes  the plug-in ended the process with status 42\n" +
             blockSizesReplay(exitsInProcess) + oneFailed,
         "minihost validate: " + exitsInProcess +
             " ended the process with status 42 while running process.block-sizes\n"},
        {{"describe", hangsInMain, "--timeout", "0.5"},
         "",
         "minihost describe: " + hangsInMain +
             " did not answer for 0.5 s while loading, and was stopped\n"},
        {{"validate", hangsInProcess, "--only", "process.block-sizes", "--timeout", "0.5"},
         blockSizesHeader(hangsInProcess) +
             "FAIL  process.block-sizes  the plug-in did not answer for 0.5 s\n" +
             blockSizesReplay(hangsInProcess) + oneFailed,
         "minihost validate: " + hangsInProcess +
             " did not answer for 0.5 s while running process.block-sizes, and was stopped\n"},
    };
    expectFailedRuns(runs);
}

// render runs the plug-in in a child as well: whatever ends the child leaves no output file and
// no partial file, only the line that says what the plug-in did.
TEST(MinihostIsolation, ARenderOfAFailingPluginLeavesNoFile) {
    letFaultsReachTheSystem();
    const std::string truncated = truncatedPlugin();
    const std::string crashes = besideTests(MINIHOST_TOY_CRASHES_IN_PROCESS);
    const std::string exits = besideTests(MINIHOST_TOY_EXITS_IN_PROCESS);
    const std::string hangs = besideTests(MINIHOST_TOY_HANGS_IN_PROCESS);
    struct Case {
        std::string plugin;
        std::vector<std::string> options;
        std::string err;
    };
    std::vector<Case> cases = {
        {crashes, {}, crashes + " crashed in render: " + accessFault},
        {exits, {}, exits + " ended the process with status 42 while running render"},
        {hangs,
         {"--timeout", "0.5"},
         hangs + " did not answer for 0.5 s while running render, and was stopped"},
    };
#if !defined(_WIN32)
    cases.push_back({truncated, {}, truncated + " crashed while loading: Bus error (SIGBUS)"});
#endif
    for (const Case& one : cases) {
        SCOPED_TRACE(one.plugin);
        std::vector<std::string> arguments{"render", one.plugin, "--events", "failed_run.csv"};
        arguments.insert(arguments.end(), one.options.begin(), one.options.end());
        const Outcome outcome = runProgram(arguments);
        EXPECT_EQ(outcome.status, exitFailedRun);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "minihost render: " + one.err + "\n");
        EXPECT_TRUE(partialFilesOf("failed_run.csv").empty());
        EXPECT_FALSE(std::ifstream("failed_run.csv").good());
    }
    std::remove(truncated.c_str());
}

// The report file holds the failure, in place of what the child had begun, and nothing the
// child left half written stays.
TEST(MinihostIsolation, AReportFileNamesTheCrash) {
    letFaultsReachTheSystem();
    const std::pair<std::string, std::string> cases[] = {
        {MINIHOST_TOY_CRASHES_IN_PROCESS, "the plug-in crashed: " + accessFault},
        {MINIHOST_TOY_EXITS_IN_PROCESS, "the plug-in ended the process with status 42"},
    };
    for (const auto& [toy, reason] : cases) {
        SCOPED_TRACE(toy);
        const Outcome outcome = runProgram(
            {"validate", besideTests(toy), "--seed", "5", "--report", "crash_report.json", "-q"});
        EXPECT_EQ(outcome.status, exitFailedRun) << outcome.err;
        const std::string json = contents("crash_report.json");
        EXPECT_NE(json.find("\"passed\": 0,\n  \"failed\": 1,"), std::string::npos) << json;
        EXPECT_NE(json.find("\"verdict\": \"fail\", \"reason\": \"" + reason + "\""),
                  std::string::npos)
            << json;
        EXPECT_TRUE(partialFilesOf("crash_report.json").empty());
        std::remove("crash_report.json");
    }
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A plug-in that crashes or ends the process while it is unloaded, once its results are out,
// fails the run before any output is put in place: the earlier files stay as they were, and
// validate's report, written after the plug-in is unloaded, counts that failure with the
// results before it.
TEST(MinihostIsolation, APluginThatFailsWhileUnloadedReplacesNothing) {
    letFaultsReachTheSystem();
    std::vector<std::pair<std::string, std::string>> cases = {
        {besideTests(MINIHOST_TOY_EXITS_UNLOADING),
         "ended the process with status 0 while unloading"},
    };
#if !defined(_WIN32)
    // Windows' loader catches a fault in a DLL's detach itself, and unloads the file.
    cases.push_back(
        {besideTests(MINIHOST_TOY_CRASHES_UNLOADING), "crashed while unloading: " + accessFault});
#endif
    for (const auto& [toy, what] : cases) {
        SCOPED_TRACE(toy);
        writeText("unloaded.csv", "old\n");
        const Outcome render =
            runProgram({"render", toy, "--bars", "1", "--events", "unloaded.csv"});
        EXPECT_EQ(render.status, exitFailedRun);
        EXPECT_EQ(render.out, "");
        EXPECT_EQ(render.err, "minihost render: " + toy + " " + what + "\n");
        EXPECT_EQ(contents("unloaded.csv"), "old\n");
        EXPECT_TRUE(partialFilesOf("unloaded.csv").empty());

        const Outcome validate =
            runProgram({"validate", toy, "--only", "load.record", "--report", "unloaded.json"});
        EXPECT_EQ(validate.status, exitFailedRun);
        EXPECT_NE(validate.out.find("PASS  load.record"), std::string::npos) << validate.out;
        EXPECT_NE(validate.out.find("FAIL  load.unload  the plug-in "), std::string::npos)
            << validate.out;
        EXPECT_EQ(validate.err, "minihost validate: " + toy + " " + what + "\n");
        const std::string json = contents("unloaded.json");
        EXPECT_NE(json.find("\"passed\": 1,\n  \"failed\": 1,"), std::string::npos) << json;
        EXPECT_NE(json.find("{\"name\": \"load.unload\", \"group\": \"load\", \"verdict\": "
                            "\"fail\""),
                  std::string::npos)
            << json;
        EXPECT_TRUE(partialFilesOf("unloaded.json").empty());
    }
    std::remove("unloaded.csv");
    std::remove("unloaded.json");
}

// What the plug-in prints, in main, in its blocks or from a thread, goes to standard error:
// standard output holds minihost's events or report and nothing else.
TEST(MinihostIsolation, WhatThePluginPrintsNeverReachesMinihostsOutput) {
    const std::string toy = besideTests(MINIHOST_TOY_PRINTS);
    const std::string printed = "printed by the plug-in\n";
    const Outcome events = runProgram({"render", toy, "--bars", "1", "--events", "-"});
    EXPECT_EQ(events.status, 0) << events.err;
    EXPECT_EQ(events.out.rfind("sample,kind,pin,name,level,beat,tempo,running\n", 0), 0u);
    EXPECT_EQ(events.out.find("printed"), std::string::npos);
    EXPECT_EQ(events.err.rfind(printed + printed, 0), 0u) << events.err.substr(0, 200);

    const Outcome report =
        runProgram({"validate", toy, "--only", "load.record", "--report", "-", "-q"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ", 0), 0u)
        << report.out;
    EXPECT_EQ(report.out.find("printed"), std::string::npos) << report.out;
    EXPECT_NE(report.err.find(printed), std::string::npos);
}

// A plug-in that closes standard input, output and error closes its own: minihost still writes
// its summary and says what went wrong.
TEST(MinihostIsolation, APluginThatClosesTheStandardDescriptorsSilencesNothing) {
    const std::string toy = besideTests(MINIHOST_TOY_CLOSES_DESCRIPTORS);
    const Outcome rendered = runProgram({"render", toy, "--bars", "1", "--events", "closed.csv"});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.out.rfind("rendered    Toy: 88200 samples", 0), 0u) << rendered.out;
    EXPECT_EQ(contents("closed.csv").rfind("sample,kind,", 0), 0u);
    std::remove("closed.csv");
    const Outcome refused = runProgram({"render", toy, "--bars", "1", "--divide", "3"});
    EXPECT_EQ(refused.status, exitUsageError);
    EXPECT_EQ(refused.err, "minihost render: --divide 3: divide 3 is not offered by \"Pulse "
                           "Divide\" (4, 2)\n");
}

// A plug-in that changes the current folder, the umask or the global C++ locale changes
// nothing of minihost's outputs: they are opened before it loads, in the folder and with the
// mode minihost was started with, and numbers are written in no locale.
TEST(MinihostIsolation, APluginThatUnsettlesTheProcessMovesNoOutput) {
    const std::string toy = besideTests(MINIHOST_TOY_UNSETTLES);
    std::filesystem::remove_all("toy_elsewhere");
#if !defined(_WIN32)
    const mode_t callers = umask(022);
#endif
    const Outcome render = runProgram({"render", toy, "--bars", "1", "--events", "unsettled.csv"});
    const Outcome validate = runProgram({"validate", toy, "--seed", "1234567", "--only",
                                         "load.record", "--report", "unsettled.json"});
#if !defined(_WIN32)
    umask(callers);
#endif
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(contents("unsettled.csv").rfind("sample,kind,", 0), 0u);
    EXPECT_EQ(validate.status, 0) << validate.err;
    EXPECT_NE(contents("unsettled.json").find("\"seed\": 1234567,"), std::string::npos)
        << contents("unsettled.json");
    EXPECT_NE(validate.out.find("--seed 1234567 "), std::string::npos) << validate.out;
#if !defined(_WIN32)
    for (const char* file : {"unsettled.csv", "unsettled.json"}) {
        struct stat status {};
        ASSERT_EQ(stat(file, &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0644u) << file;
    }
#endif
    // The toy's own folders (validate loads it again and again), and no file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator("toy_elsewhere")) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
    std::filesystem::remove_all("toy_elsewhere");
    std::remove("unsettled.csv");
    std::remove("unsettled.json");
}

#if !defined(_WIN32)
// Starts the program on `arguments`, its standard error to `errorFile`; the answer is its
// process id.
pid_t startProgram(const std::vector<std::string>& arguments, const char* errorFile) {
    const pid_t child = fork();
    if (child == 0) {
        const int error = open(errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(error, STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>("./minihost")};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv("./minihost", argv.data());
        _exit(127);
    }
    return child;
}

// Waits up to ten seconds for `done`; true when it came.
template <typename Done> bool awaitThat(Done done) {
    for (int wait = 0; wait < 1000; ++wait) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A plug-in that ignores the signals that stop a program cannot keep minihost from stopping:
// minihost ends by the signal within a short grace, the child killed, its files removed. And
// a minihost killed outright takes its child with it, which then puts no file in place.
TEST(MinihostIsolation, APluginThatIgnoresSignalsCannotOutliveMinihost) {
    const std::string toy = besideTests(MINIHOST_TOY_IGNORES_SIGNALS);
    const std::vector<std::string> longRun{"render", toy,        "--seconds",
                                           "86400",  "--events", "unstoppable.csv"};
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::remove("unstoppable.csv");
        const pid_t program = startProgram(longRun, "unstoppable.err");
        ASSERT_GT(program, 0);
        EXPECT_TRUE(awaitThat([] { return !partialFilesOf("unstoppable.csv").empty(); }));
        kill(program, signal);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(awaitThat([] { return partialFilesOf("unstoppable.csv").empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(std::filesystem::exists("unstoppable.csv"));
    }
    std::remove("unstoppable.err");
}
#endif

// The Windows build hands its child the shared note through a variable of the environment: the
// same name set by chance, to any value, changes nothing of what minihost does.
TEST(MinihostIsolation, AVariableOfTheChildsNameChangesNothing) {
    const Outcome plain = runProgram({"describe", plugin()});
    for (const char* value : {"1", "4 8 12 16", "x"}) {
        SCOPED_TRACE(value);
#if defined(_WIN32)
        _putenv_s("MINIHOST_CHILD_NOTE", value);
#else
        setenv("MINIHOST_CHILD_NOTE", value, 1);
#endif
        const Outcome marked = runProgram({"describe", plugin()});
        EXPECT_EQ(marked.status, 0) << marked.err;
        EXPECT_EQ(marked.out, plain.out);
        EXPECT_EQ(marked.err, "");
    }
#if defined(_WIN32)
    _putenv_s("MINIHOST_CHILD_NOTE", "");
#else
    unsetenv("MINIHOST_CHILD_NOTE");
#endif
}

// A sound plug-in, run in the child, gives what the same command gives in one process.
TEST(MinihostIsolation, ASoundPluginGivesTheSameRunAsInOneProcess) {
    const std::vector<std::string> commands[] = {
        {"describe", plugin()},
        {"validate", plugin(), "--only", "load,process.zero-blocks"},
        {"validate", besideTests(MINIHOST_TOY_EMITS_NAN), "--only", "output.finite"},
        {"describe", "no_such_file.so"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const Outcome alone = runMinihost(arguments);
        const Outcome program = runProgram(arguments);
        EXPECT_EQ(program.status, alone.status);
        EXPECT_EQ(program.out, alone.out);
        EXPECT_EQ(program.err, alone.err);
    }
}

} // namespace
} // namespace tactorium::minihost::testing
